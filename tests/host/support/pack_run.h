// skorva-pack run in process, as from a command line: its status and both of its streams.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "packer/cli/cli.h"

struct PackRun {
  int status;
  std::string out, err;
};

inline PackRun skorva_pack(std::vector<std::string> args) {
  args.insert(args.begin(), "skorva-pack");
  std::vector<const char*> argv;
  for (const auto& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out, err;
  int status = packer::run_skorva_pack(static_cast<int>(argv.size()), argv.data(), out, err);
  return {status, out.str(), err.str()};
}
