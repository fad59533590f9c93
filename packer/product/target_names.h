// The names that the target directory is made of, checked before anything is written: each value
// that the template puts in (company, product, versions) must be one folder name, and the text
// the template writes itself must be possible in a Windows path. Otherwise every start of the
// product would fail, or unpack where it should not (a company of "..").
#pragma once

#include <string>

#include "packer/product/builder.h"

namespace packer {

// Why `value` (UTF-8) cannot be one folder name, by the rule for entry names, or "" when it can.
// The reason reads after the option's name ("--company is empty").
std::string folder_name_problem(const std::string& value);

// Why the template's own text (everything outside its keywords) cannot stand in a Windows path,
// or "": it may not hold < > " | ? * or a control character, nor a colon other than a drive
// designator at the very start. ".." is allowed ("{PROGRAM_DIR}\..\cache").
std::string template_text_problem(const std::string& target_template);

// Throws PackError with one line naming the option and the reason. The template's keywords must
// have been checked (check_template).
void check_target_names(const ProductOptions& options);

}  // namespace packer
