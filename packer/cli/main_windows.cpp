// skorva-pack.exe: the command line arrives as UTF-16 and goes on as UTF-8, as on Linux.
#include <iostream>
#include <string>
#include <vector>

#include "packer/cli/cli.h"
#include "packer/host/host.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(packer::host::utf8(argv[i]));
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  return packer::run_skorva_pack(argc, pointers.data(), std::cout, std::cerr,
                                 packer::host::standard_error_is_terminal());
}
