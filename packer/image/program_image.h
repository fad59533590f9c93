// Whether a file is a Windows program: a PE image marked executable that is not a DLL. The
// launcher starts its child as a program, so anything else could never start.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace packer {

// The bytes that decide it: the file's first 64 (the DOS header, which names where the PE header
// is) and the 26 at that offset (signature, file header, optional header magic), each as much as
// the file holds. Returns why they are not a program's, or "" when they are.
std::string program_image_problem(std::string_view dos_header, std::string_view pe_header);

// Why a child with this name could never start as a program, or "": a name ending in .bat or
// .cmd (any letter case) is started by the system through its command interpreter.
std::string program_name_problem(std::string_view name);

// Reads those bytes of the file at `path`; throws PackError when it cannot be read.
std::string program_file_problem(const std::filesystem::path& path);

}  // namespace packer
