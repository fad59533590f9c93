#include <iostream>

#include "packer/cli/cli.h"

int main(int argc, char** argv) {
  return packer::run_skorva_pack(argc, argv, std::cout, std::cerr);
}
