// Runs a piece of launcher code in a child process, so that a test can see how it ends: by
// returning, with an exit status, or by abort(), and the exact bytes it wrote on each stream.
#pragma once

#include <functional>
#include <string>

struct ProcessEnd {
  bool returned = false;  // the body ran to its end
  bool aborted = false;   // ended through abort()
  int status = -1;        // the exit status when it exited
  int signal = 0;         // the signal that ended it, if one did (SIGALRM: it ran out of time)
  std::string out;        // standard output
  std::string err;        // standard error
};

// A body still running after timeout_seconds is killed, so a hang ends as a failure of its own.
ProcessEnd run_until_end(const std::function<void()>& body, unsigned timeout_seconds = 60);

// Readable in gtest failure output.
std::string describe(const ProcessEnd& end);
