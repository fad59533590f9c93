// The keywords in braces that the launcher expands, and the grammar of the path template: one
// source read by the launcher, which expands them, and by skorva-pack, which checks a product's
// texts against them before it builds them in. Portable: plain code over text of any unit type
// (UTF-16 in the launcher, UTF-8 in the packer), no platform calls and no allocation.
#pragma once

#include <cstddef>

#include "common/ascii_case.h"

enum class TemplateKeyword {
  temp,
  program,
  program_base,
  program_dir,
  pid,
  home,
  cache_dir,
  company,
  product,
  version,
  file_version,
  product_version,
  random,
  time_us,
  time,
  environment,  // {ENV:NAME}: the value of the environment variable NAME
  none,
};

struct TemplateKeywordName {
  const char* name;
  TemplateKeyword keyword;
};

// Every keyword of a path template, looked up in this order; the first match wins.
inline constexpr TemplateKeywordName template_keywords[] = {
    {"TEMP", TemplateKeyword::temp},
    {"PROGRAM", TemplateKeyword::program},
    {"PROGRAM_BASE", TemplateKeyword::program_base},
    {"PROGRAM_DIR", TemplateKeyword::program_dir},
    {"PID", TemplateKeyword::pid},
    {"HOME", TemplateKeyword::home},
    {"CACHE_DIR", TemplateKeyword::cache_dir},
    {"COMPANY", TemplateKeyword::company},
    {"PRODUCT", TemplateKeyword::product},
    {"VERSION", TemplateKeyword::version},
    {"FILE_VERSION", TemplateKeyword::file_version},
    {"PRODUCT_VERSION", TemplateKeyword::product_version},
    {"RANDOM", TemplateKeyword::random},
    {"TIME_US", TemplateKeyword::time_us},
    {"TIME", TemplateKeyword::time},
};

// The keyword that names an environment variable: "{ENV:NAME}", where NAME is letters, digits
// and '_' (whatever a policy or a script can set without quoting). The whole keyword, prefix
// included, is at most 1023 units, the longest keyword that a template may hold.
inline constexpr char environment_keyword_prefix[] = "ENV:";
inline constexpr size_t environment_keyword_prefix_length = sizeof environment_keyword_prefix - 1;
inline constexpr size_t longest_template_keyword = 1023;

// The one keyword of a fixed argument: the target directory, written "{TARGET_DIR}".
inline constexpr char fixed_argument_keyword[] = "TARGET_DIR";

// Whether the `length` units at `text` start with the prefix of {ENV:NAME}, in any letter case.
template <typename Unit>
bool names_environment_variable(const Unit* text, size_t length) {
  return length >= environment_keyword_prefix_length &&
         matches_ignoring_ascii_case(text, environment_keyword_prefix_length,
                                    environment_keyword_prefix);
}

// Whether the `length` units at `name` can be the NAME of {ENV:NAME}: not empty, ASCII letters,
// digits and '_' only, and short enough for the whole keyword to fit its limit.
template <typename Unit>
bool is_environment_variable_name(const Unit* name, size_t length) {
  if (length == 0 || length > longest_template_keyword - environment_keyword_prefix_length) {
    return false;
  }
  for (size_t i = 0; i < length; ++i) {
    Unit unit = ascii_upper(name[i]);
    bool allowed = (unit >= Unit('A') && unit <= Unit('Z')) ||
                   (unit >= Unit('0') && unit <= Unit('9')) || unit == Unit('_');
    if (!allowed) return false;
  }
  return true;
}

// The keyword that the `length` units at `text` name, in any ASCII letter case; none for any
// other text, the empty one and {ENV:} with a name that breaks the rule included.
template <typename Unit>
TemplateKeyword find_template_keyword(const Unit* text, size_t length) {
  if (names_environment_variable(text, length)) {
    return is_environment_variable_name(text + environment_keyword_prefix_length,
                                        length - environment_keyword_prefix_length)
               ? TemplateKeyword::environment
               : TemplateKeyword::none;
  }
  for (const TemplateKeywordName& entry : template_keywords) {
    if (matches_ignoring_ascii_case(text, length, entry.name)) return entry.keyword;
  }
  return TemplateKeyword::none;
}

// A path template reads as pieces. "{" starts a keyword, dropping whatever an earlier "{" had
// collected, so {AB{HOME} reads as {HOME}; "}" ends it. A "}" outside a keyword is dropped. There
// is no escape: braces never reach the result. Every other unit is literal text.
enum class TemplatePieceKind {
  literal,      // text to copy as it stands
  keyword,      // the text between the braces, without them
  unfinished,   // a keyword still open at the template's end, without its "{"
  end,
};

template <typename Unit>
struct TemplatePiece {
  TemplatePieceKind kind;
  const Unit* text;
  size_t length;
};

// The piece that starts at `at`, in the template that ends at `end`; `at` moves past it.
template <typename Unit>
TemplatePiece<Unit> next_template_piece(const Unit*& at, const Unit* end) {
  while (at != end && *at == Unit('}')) ++at;  // closes no keyword
  if (at == end) return {TemplatePieceKind::end, at, 0};
  const Unit* start = at;
  if (*at != Unit('{')) {
    while (at != end && *at != Unit('{') && *at != Unit('}')) ++at;
    return {TemplatePieceKind::literal, start, static_cast<size_t>(at - start)};
  }
  for (start = ++at; at != end && *at != Unit('}'); ++at) {
    if (*at == Unit('{')) start = at + 1;
  }
  TemplatePiece<Unit> piece = {TemplatePieceKind::unfinished, start,
                               static_cast<size_t>(at - start)};
  if (at != end) {
    piece.kind = TemplatePieceKind::keyword;
    ++at;  // past the "}"
  }
  return piece;
}
