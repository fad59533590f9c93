/*
 * Decides whether the values and the literal text that make up the target directory can be Windows
 * names, and says why when they cannot. check_target_names is the entry: it tests the template's
 * own text first, then the option values whose keywords the template uses. The two problem
 * functions return a phrase that reads on after an option's name, or "" for no problem, and
 * check_target_names turns a phrase into a PackError. No state is kept between calls.
 */
#include "packer/product/target_names.h"

#include <stdexcept>
#include <string_view>
#include <vector>

#include "packer/host/names.h"
#include "packer/payload/directory_packer.h"
#include "payload/entry_name.h"
#include "target_dir/keywords.h"

namespace packer {

namespace {

// The keywords that the template uses, read as the launcher reads them.
std::vector<TemplateKeyword> template_keywords_used(const std::string& target_template) {
  // A keyword used twice is listed twice, which does not matter: the caller only asks whether it
  // occurs.
  std::vector<TemplateKeyword> keywords;
  const char* const end = target_template.data() + target_template.size();
  for (const char* at = target_template.data();;) {
    TemplatePiece<char> piece = next_template_piece(at, end);
    if (piece.kind == TemplatePieceKind::end) return keywords;
    if (piece.kind == TemplatePieceKind::keyword) {
      keywords.push_back(find_template_keyword(piece.text, piece.length));
    }
  }
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string folder_name_problem(const std::string& value) {
  std::u16string name;
  try {
    name = utf8_to_utf16(value);
  } catch (const std::invalid_argument&) {
    return "is not valid UTF-8";
  }
  // One folder: the entry name rule for a name without separators decides. The reasons below
  // only say which part of the rule it breaks.
  if (name.find_first_of(u"\\/") == std::u16string::npos && entry_name_is_valid(name.c_str())) {
    return "";
  }
  // This must come before the calls of name.back() below, which are undefined for an empty string.
  if (name.empty()) return "is empty";
  if (name == u"." || name == u"..") return "is '.' or '..'";
  if (name.find_first_of(u"\\/") != std::u16string::npos) return "holds a slash or a backslash";
  for (char16_t unit : name) {
    if (unit < 0x20) return "holds a control character";
  }
  if (name.find_first_of(u"<>:\"|?*") != std::u16string::npos) {
    return "holds one of < > : \" | ? *";
  }
  if (name.back() == u'.' || name.back() == u' ') return "ends in a dot or a space";
  if (name.size() > 255) return "is longer than 255 UTF-16 units";
  // Reached by elimination. If the entry name rule gains another restriction, it needs a test of
  // its own above, or it will be reported with this text.
  return "is a name that Windows keeps for a device";
}

std::string template_text_problem(const std::string& target_template) {
  // The template's own text is what the launcher copies: its literal pieces, braces never.
  const char* const begin = target_template.data();
  const char* const end = begin + target_template.size();
  for (const char* at = begin;;) {
    TemplatePiece<char> piece = next_template_piece(at, end);
    if (piece.kind == TemplatePieceKind::end) return "";
    if (piece.kind != TemplatePieceKind::literal) continue;
    for (const char* unit = piece.text; unit != piece.text + piece.length; ++unit) {
      char c = *unit;
      // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 character would be
      // negative there and count as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return "holds a control character";
      if (std::string_view("<>\"|?*").find(c) != std::string_view::npos) {
        return std::string("holds '") + c + "'";
      }
      // A drive designator is a letter and a colon at the very start ("C:\Apps\{PRODUCT}").
      if (c == ':' && !(unit == begin + 1 && is_ascii_letter(*begin))) {
        return "holds a colon that is not a drive designator at its start";
      }
    }
  }
}

void check_target_names(const ProductOptions& options) {
  std::string problem = template_text_problem(options.target_template);
  if (!problem.empty()) {
    throw PackError("--template " + problem + ", which no Windows path can: '" +
                    options.target_template + "'");
  }
  // Pairs each keyword that is filled from an option with that option's name for the message. The
  // values are references into options, so nothing is copied.
  const struct {
    TemplateKeyword keyword;
    const char* option;
    const std::string& value;
  } values[] = {
      {TemplateKeyword::company, "--company", options.company},
      {TemplateKeyword::product, "--product", options.product},
      {TemplateKeyword::version, "--version", options.version},
      {TemplateKeyword::file_version, "--file-version", options.file_version},
      {TemplateKeyword::product_version, "--product-version", options.product_version},
  };
  const std::vector<TemplateKeyword> keywords = template_keywords_used(options.target_template);
  for (const auto& value : values) {
    bool used = false;
    for (TemplateKeyword keyword : keywords) used = used || keyword == value.keyword;
    // A value that the template leaves out is not held to the folder rule: a company of ".."
    // passes here when there is no {COMPANY} in the template.
    if (!used) continue;
    problem = folder_name_problem(value.value);
    if (!problem.empty()) {
      throw PackError(std::string(value.option) + " " + problem +
                      ", but the template uses it as one folder name: '" + value.value + "'");
    }
  }
}

}  // namespace packer
