// The keywords in braces that the launcher expands, and the grammar of the path template: one
// source read by the launcher, which expands them, and by skorva-pack, which checks a product's
// texts against them before it builds them in. Portable: plain code over text of any unit type
// (UTF-16 in the launcher, UTF-8 in the packer), no platform calls and no allocation.
#pragma once

#include <cstddef>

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

// The one keyword of a fixed argument: the target directory, written "{TARGET_DIR}".
inline constexpr char fixed_argument_keyword[] = "TARGET_DIR";

template <typename Unit>
constexpr Unit ascii_upper(Unit unit) {
  return unit >= Unit('a') && unit <= Unit('z') ? static_cast<Unit>(unit - 'a' + 'A') : unit;
}

// Whether the `length` units at `text` are `upper` (upper-case ASCII) in any ASCII letter case.
// Stops at the first unit that differs, so a terminator within the length is never passed.
template <typename Unit>
bool matches_ignoring_ascii_case(const Unit* text, size_t length, const char* upper) {
  size_t i = 0;
  for (; i < length; ++i) {
    if (upper[i] == 0 || ascii_upper(text[i]) != Unit(upper[i])) return false;
  }
  return upper[i] == 0;
}

// The keyword that the `length` units at `text` name, in any ASCII letter case; none for any
// other text, the empty one included.
template <typename Unit>
TemplateKeyword find_template_keyword(const Unit* text, size_t length) {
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
