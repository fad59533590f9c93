/*
 * Passes the arguments, standard streams and terminal check on; the result becomes the exit
 * status.
 */
#include <iostream>

#include "packer/cli/cli.h"
#include "packer/host/host.h"

int main(int argc, char** argv) {
  return packer::run_skorva_pack(argc, argv, std::cout, std::cerr,
                                 packer::host::standard_error_is_terminal());
}
