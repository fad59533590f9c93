#include "packer/target_names.h"

#include <stdexcept>
#include <string_view>
#include <vector>

#include "packer/directory_packer.h"
#include "packer/names.h"
#include "payload/entry_name.h"

namespace packer {

namespace {

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The template's keywords in upper case, read the way the launcher reads a template: "{" starts
// a keyword (again, dropping what was collected), "}" ends one.
std::vector<std::string> template_keywords_used(const std::string& target_template) {
  std::vector<std::string> keywords;
  bool collecting = false;
  std::string keyword;
  for (char c : target_template) {
    if (c == '{') {
      collecting = true;
      keyword.clear();
    } else if (c == '}') {
      if (collecting) keywords.push_back(upper(keyword));
      collecting = false;
    } else if (collecting) {
      keyword += c;
    }
  }
  return keywords;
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
  return "is a name that Windows keeps for a device";
}

std::string template_text_problem(const std::string& target_template) {
  // The template's own text is what the launcher copies: everything outside the keywords, braces
  // excepted (a "}" outside a keyword is dropped).
  bool collecting = false;
  for (size_t i = 0; i < target_template.size(); ++i) {
    char c = target_template[i];
    if (c == '{' || c == '}') {
      collecting = c == '{';
      continue;
    }
    if (collecting) continue;
    if (static_cast<unsigned char>(c) < 0x20) return "holds a control character";
    if (std::string_view("<>\"|?*").find(c) != std::string_view::npos) {
      return std::string("holds '") + c + "'";
    }
    // A drive designator is a letter and a colon at the very start ("C:\Apps\{PRODUCT}").
    if (c == ':' && !(i == 1 && is_ascii_letter(target_template[0]))) {
      return "holds a colon that is not a drive designator at its start";
    }
  }
  return "";
}

void check_target_names(const ProductOptions& options) {
  std::string problem = template_text_problem(options.target_template);
  if (!problem.empty()) {
    throw PackError("--template " + problem + ", which no Windows path can: '" +
                    options.target_template + "'");
  }
  const struct {
    const char* keyword;
    const char* option;
    const std::string& value;
  } values[] = {
      {"COMPANY", "--company", options.company},
      {"PRODUCT", "--product", options.product},
      {"VERSION", "--version", options.version},
      {"FILE_VERSION", "--file-version", options.file_version},
      {"PRODUCT_VERSION", "--product-version", options.product_version},
  };
  const std::vector<std::string> keywords = template_keywords_used(options.target_template);
  for (const auto& value : values) {
    bool used = false;
    for (const std::string& keyword : keywords) used = used || keyword == value.keyword;
    if (!used) continue;
    problem = folder_name_problem(value.value);
    if (!problem.empty()) {
      throw PackError(std::string(value.option) + " " + problem +
                      ", but the template uses it as one folder name: '" + value.value + "'");
    }
  }
}

}  // namespace packer
