#include "target_dir/folder_choice.h"

#include "common/folder_marker.h"
#include "common/held_file.h"
#include "common/system_path.h"
#include "platform/files.h"
#include "platform/output.h"
#include "platform/system.h"
#include "target_dir/directories.h"
#include "target_dir/keywords.h"
#include "target_dir/template.h"

namespace {

constexpr uint32_t path_not_found = 3;  // ERROR_PATH_NOT_FOUND: a folder above is missing

// The template at `position`: the target template, then the fallbacks in their order.
const char16_t* template_at(const ProductParameters& product, uint32_t position) {
  if (position == 0) return product.target_template;
  const char16_t* text = product.fallback_templates;
  for (uint32_t i = 1; i < position; ++i) text += wide_length(text) + 1;
  return text;
}

bool folder_is_missing(const char16_t* folder) {
  SystemPathBuffer system_form;
  return platform::path_kind(system_path(folder, system_form)) == platform::PathKind::missing;
}

void write_owner_line(const ProductParameters& product, platform::Handle file) {
  char line[folder_owner_line_length];
  product_owner_line(product, line);
  // A mark that cannot be written leaves the folder unmarked: it is then never removed.
  platform::write_file(file, line, sizeof line);
}

}  // namespace

void product_owner_line(const ProductParameters& product,
                        char (&line)[folder_owner_line_length]) {
  folder_owner_line(folder_owner_hash(product.company, wide_length(product.company),
                                      product.product, wide_length(product.product)),
                    line);
}

bool template_is_per_run(const char16_t* spec) {
  const char16_t* next = spec;
  const char16_t* const end = spec + wide_length(spec);
  for (;;) {
    TemplatePiece<char16_t> piece = next_template_piece(next, end);
    if (piece.kind == TemplatePieceKind::end) return false;
    if (piece.kind != TemplatePieceKind::keyword) continue;
    switch (find_template_keyword(piece.text, piece.length)) {
      case TemplateKeyword::pid:
      case TemplateKeyword::time:
      case TemplateKeyword::time_us:
      case TemplateKeyword::random:
        return true;
      default:
        break;
    }
  }
}

bool removes_run_tree(const ProductParameters& product, const char16_t* spec) {
  return !product.keep_run_trees && template_is_per_run(spec);
}

bool is_folder_refusal(uint32_t error) {
  return error == folder_refusal::access_denied || error == folder_refusal::write_protect;
}

bool product_uses_folder_file(const ProductParameters& product) {
  if (product.fallback_template_count > 0 || product.keep_versions > 0) return true;
  return removes_run_tree(product, product.target_template);  // the one template there is
}

uint32_t make_folder_telling_why(MadeDirectories& made, const char16_t* folder) {
  PathBuffer directory;
  wide_copy(directory, folder);
  const size_t full_length = wide_length(directory.text);
  size_t end = full_length;
  // Up while a folder above is missing, then down, outermost first, in one buffer.
  while (!make_directory(made, directory.text)) {
    uint32_t error = platform::last_error();
    size_t above = cut_at_last_backslash(directory.text, end);
    if (error != path_not_found || above == end) return error;
    end = above;
  }
  while (end < full_length) {
    directory.text[end] = u'\\';
    end += wide_length(directory.text + end);
    if (!make_directory(made, directory.text)) return platform::last_error();
  }
  return 0;
}

bool take_folder(const ProductParameters& product, const char16_t* target_directory,
                 bool folder_was_made, platform::Handle* file, uint32_t* error) {
  PathBuffer path;
  wide_copy(path, target_directory);
  wide_append_char(path, u'\\');
  wide_append(path, folder_file_name);
  SystemPathBuffer system_form;
  const char16_t* name = system_path(path.text, system_form);
  bool created = false;
  HeldFileRetry retry = {};
  while (!platform::open_folder_file(name, file, &created)) {
    *error = platform::last_error();
    // Only a cleanup that is looking at the folder holds it alone, and only for a moment.
    if (*error != held_file::sharing_violation || !wait_for_holder(retry, *error)) return false;
  }
  if (created && folder_was_made) write_owner_line(product, *file);
  // The folder's last use, for the cleanup of old versions: one call on a handle already open.
  platform::set_file_write_time(*file, platform::system_time_as_filetime());
  return true;
}

Failure choose_target_directory(const ProductParameters& product, MadeDirectories& made,
                                PathBuffer& target_directory, const char16_t** chosen_template,
                                platform::Handle* folder_file) {
  *folder_file = nullptr;
  const uint32_t count = 1 + product.fallback_template_count;
  for (uint32_t position = 0;; ++position) {
    const char16_t* spec = template_at(product, position);
    const bool last = position + 1 == count;
    // A failed expansion is the template's failure, before the normalisation, which would fail
    // silently over what it left (nothing at all when the first folder could not be found).
    Expansion expansion = expand_template_telling_skip(target_directory.text, spec,
                                                       target_directory.capacity, product);
    if (expansion == Expansion::failed || (expansion == Expansion::skipped && last)) {
      return Failure{FailureKind::template_failed, spec};
    }
    if (expansion == Expansion::skipped) continue;
    if (!normalize_target_directory(target_directory)) return Failure{FailureKind::bound_passed};
    *chosen_template = spec;
    if (!product_uses_folder_file(product)) return Failure{};

    const bool missing = folder_is_missing(target_directory.text);
    uint32_t error = make_folder_telling_why(made, target_directory.text);
    platform::Handle file = nullptr;
    if (error == 0 && take_folder(product, target_directory.text, missing, &file, &error)) {
      *folder_file = file;
      return Failure{};
    }
    if (last || !is_folder_refusal(error)) return Failure{};
  }
}
