// skorva-pack's command line: the whole program but for main(), so that tests can run it.
#pragma once

#include <iosfwd>

namespace packer {

// Runs one command; returns the exit status (0, or 2 after a one-line error on `err`). A `build`
// shows its progress on `err` only when `err_is_terminal`.
int run_skorva_pack(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                    bool err_is_terminal = false);

}  // namespace packer
