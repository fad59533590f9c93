// The failure every room of the packer throws: a refusal or failure to report as one line, after
// which the caller leaves nothing behind.
#pragma once

#include <stdexcept>

namespace packer {

struct PackError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace packer
