/*
 * Checks the text of an application manifest and reads its execution level, both on a RapidXML
 * tree. check_manifest and requested_execution_level each own a buffer and a document and fill
 * them through parse, which reports a failure as text instead of throwing. The first turns any
 * failure into a PackError and then tests the tree from the outside in: one root, no repeated
 * attribute, namespace, version, identity. The second is lenient and answers a failure with an
 * empty string.
 */
#include "packer/image/manifest.h"

#include <rapidxml.hpp>

#include <algorithm>
#include <vector>

#include "packer/host/pack_error.h"

namespace packer {

namespace {

using Node = rapidxml::xml_node<char>;
using Document = rapidxml::xml_document<char>;

// The parser descends once per level of nesting, and a level needs a tag: a bound on the tags is
// a bound on its stack, whatever a file holds.
constexpr size_t most_tags = 4096;

// Parses `text` into `document` (over `buffer`, which must outlive it); the parser's reason
// when it fails, "" when it parses.
std::string parse(const std::string& text, std::vector<char>& buffer, Document& document) {
  // Every tag needs a '<', so this count can exceed the number of tags (a comment has one too) but
  // not fall below it; 4096 pass and 4097 are refused.
  if (static_cast<size_t>(std::count(text.begin(), text.end(), '<')) > most_tags) {
    return "it has more than " + std::to_string(most_tags) + " tags";
  }
  // The parser stops at the first zero byte, so whatever followed one inside the text would go
  // unchecked.
  if (text.find('\0') != std::string::npos) return "it holds a zero byte";
  buffer.assign(text.begin(), text.end());
  buffer.push_back('\0');
  try {
    // RapidXML parses in place: it alters the buffer, and names and values in the tree point into
    // it. Without this flag it would not compare a closing tag's name with its opening tag's.
    document.parse<rapidxml::parse_validate_closing_tags>(buffer.data());
  } catch (const rapidxml::parse_error& error) {
    return std::string(error.what()) + " at byte " +
           std::to_string(error.where<char>() - buffer.data());
  }
  return "";
}

std::string name_of(const Node& node) { return std::string(node.name(), node.name_size()); }

// The element's name without its namespace prefix.
std::string local_name(const Node& node) {
  std::string name = name_of(node);
  size_t colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

// An absent attribute and an empty one both give ""; has_attribute tells them apart.
std::string attribute(const Node& node, const char* name) {
  const auto* found = node.first_attribute(name);
  return found == nullptr ? "" : std::string(found->value(), found->value_size());
}

bool has_attribute(const Node& node, const char* name) {
  return node.first_attribute(name) != nullptr;
}

// The first element below `node` (any depth, document order) with the local name `name`, walked
// without recursion.
const Node* find_element(const Node& node, const char* name) {
  const Node* at = node.first_node();
  while (at != nullptr) {
    if (at->type() == rapidxml::node_element && local_name(*at) == name) return at;
    if (at->first_node() != nullptr) {
      at = at->first_node();
      continue;
    }
    while (at != &node && at->next_sibling() == nullptr) at = at->parent();
    // The climb above stops at an ancestor with a sibling still to visit, or at `node` itself,
    // which means that the whole subtree has been walked.
    at = at == &node ? nullptr : at->next_sibling();
  }
  return nullptr;
}

// An attribute given twice on one element, as "element/attribute", or "".
std::string repeated_attribute(const Node& root) {
  const Node* at = &root;
  while (at != nullptr) {
    if (at->type() == rapidxml::node_element) {
      std::vector<std::string> names;
      for (const auto* a = at->first_attribute(); a != nullptr; a = a->next_attribute()) {
        names.emplace_back(a->name(), a->name_size());
      }
      // Sorting puts equal names side by side for adjacent_find. Names are compared with their
      // prefix, as written.
      std::sort(names.begin(), names.end());
      auto twice = std::adjacent_find(names.begin(), names.end());
      if (twice != names.end()) return name_of(*at) + "/" + *twice;
    }
    if (at->first_node() != nullptr) {
      at = at->first_node();
      continue;
    }
    while (at != &root && at->next_sibling() == nullptr) at = at->parent();
    at = at == &root ? nullptr : at->next_sibling();
  }
  return "";
}

}  // namespace

void check_manifest(const std::string& file, const std::string& text) {
  // This always throws, so the code after a null test may use `root` and `identity` freely.
  auto refuse = [&](const std::string& why) {
    throw PackError("the manifest '" + file + "' is refused: " + why);
  };
  std::vector<char> buffer;
  // Declared after `buffer`, so the tree is destroyed before the bytes it points into.
  Document document;
  std::string problem = parse(text, buffer, document);
  if (!problem.empty()) refuse("it is not well-formed XML (" + problem + ")");
  const Node* root = nullptr;
  for (const Node* node = document.first_node(); node != nullptr; node = node->next_sibling()) {
    // Comments and the like may stand beside the root; RapidXML itself accepts several top-level
    // elements, hence the count here.
    if (node->type() != rapidxml::node_element) continue;
    if (root != nullptr) refuse("it has a second root element <" + name_of(*node) + ">");
    root = node;
  }
  if (root == nullptr) refuse("it has no root element");
  std::string repeated = repeated_attribute(*root);
  if (!repeated.empty()) refuse("the attribute " + repeated + " is given twice");
  // The root's namespace, through its prefix when it has one.
  std::string name = name_of(*root);
  size_t colon = name.find(':');
  // For <assembly> this is "xmlns", for <a:assembly> it is "xmlns:a".
  std::string declaration = colon == std::string::npos ? "xmlns" : "xmlns:" + name.substr(0, colon);
  if (local_name(*root) != "assembly" ||
      attribute(*root, declaration.c_str()) != "urn:schemas-microsoft-com:asm.v1") {
    refuse("its root is not an <assembly> of the namespace urn:schemas-microsoft-com:asm.v1");
  }
  if (attribute(*root, "manifestVersion") != "1.0") refuse("its manifestVersion is not \"1.0\"");
  const Node* identity = nullptr;
  // Looks at direct children alone, so an assemblyIdentity nested deeper, as in a dependency, does
  // not count as the manifest's own.
  for (const Node* node = root->first_node(); node != nullptr; node = node->next_sibling()) {
    if (node->type() == rapidxml::node_element && local_name(*node) == "assemblyIdentity") {
      identity = node;
      break;
    }
  }
  if (identity == nullptr) refuse("its <assembly> has no <assemblyIdentity>");
  if (!has_attribute(*identity, "name") || !has_attribute(*identity, "version")) {
    refuse("its <assemblyIdentity> lacks a name or a version");
  }
}

std::string requested_execution_level(const std::string& text) {
  std::vector<char> buffer;
  Document document;
  if (!parse(text, buffer, document).empty()) return "";
  const Node* level = find_element(document, "requestedExecutionLevel");
  return level == nullptr ? "" : attribute(*level, "level");
}

}  // namespace packer
