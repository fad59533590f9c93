// The target directory among the product's templates: the first whose folder can be made and
// written in, and the folder's own file, which marks it as the product's and which the launcher
// holds while it uses the folder.
#pragma once

#include <cstdint>

#include "common/failure.h"
#include "common/folder_marker.h"
#include "common/product.h"
#include "common/wide_buffer.h"
#include "target_dir/directories.h"
#include "platform/types.h"

// Answers of the system that say a folder cannot be written in at all, whoever asks again: a
// refusal of access and a read-only medium. Any other answer is no reason to try another place.
namespace folder_refusal {
inline constexpr uint32_t access_denied = 5;   // ERROR_ACCESS_DENIED
inline constexpr uint32_t write_protect = 19;  // ERROR_WRITE_PROTECT
}  // namespace folder_refusal
bool is_folder_refusal(uint32_t error);

// Whether this product's launcher keeps a folder file in its target directory: one with templates
// to fall back on learns through it where it may write, and one that removes old versions or its
// per-run tree marks through it what it may remove. Any other product's launcher writes nothing
// but its payload's files.
bool product_uses_folder_file(const ProductParameters& product);

// Whether a template makes a new folder at every start: it uses {PID}, {TIME}, {TIME_US} or
// {RANDOM}.
bool template_is_per_run(const char16_t* spec);
// Whether the tree of a start from `spec` goes when its child ends: a per-run template's, unless
// the product keeps run trees.
bool removes_run_tree(const ProductParameters& product, const char16_t* spec);
// This product's owner line (common/folder_marker.h).
void product_owner_line(const ProductParameters& product, char (&line)[folder_owner_line_length]);

// Expands the product's templates in order into target_directory (made absolute). With one
// template, that is all. With more, each expanded folder is made and its folder file opened for
// writing, which is how the launcher learns that it may write there: a template whose {ENV:NAME}
// is unset or empty, and a folder refused for access or on a read-only medium, give way to the
// next. Any other failure ends the start as with one template: an expansion that fails is the
// template failure for its template (a directory whose absolute form passes its buffer, the bound
// failure), and a folder that cannot be made for another reason is left for the unpacking to
// report. When every template gives way, the last one is taken as it is, so that its own failure
// is what the start reports. *folder_file receives the folder file, held open for the rest of the
// run, or nullptr when there is none; *chosen_template receives the template taken.
Failure choose_target_directory(const ProductParameters& product, MadeDirectories& made,
                                PathBuffer& target_directory, const char16_t** chosen_template,
                                platform::Handle* folder_file);

// Makes the folder and the folders above it; 0 when it stands, else the system's answer for the
// outermost one that could not be made.
uint32_t make_folder_telling_why(MadeDirectories& made, const char16_t* folder);

// Opens the folder file of target_directory for writing (a moment's hold by a cleanup of another
// launcher is waited out) and records the folder as used now; a new file in a folder that this
// start made gets the product's owner line. False with the system's answer in `error`.
bool take_folder(const ProductParameters& product, const char16_t* target_directory,
                 bool folder_was_made, platform::Handle* file, uint32_t* error);
