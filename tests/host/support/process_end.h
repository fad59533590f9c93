// Runs a piece of launcher code in a child process, so that a test can see how it ends: by
// returning, with an exit status, or by abort(), and the exact bytes it wrote on each stream.
#pragma once

#include <functional>
#include <string>

struct ProcessEnd {
  bool returned = false;  // the body ran to its end
  bool aborted = false;   // ended through abort()
  int status = -1;        // the exit status when it exited
  std::string out;        // standard output
  std::string err;        // standard error
};

ProcessEnd run_until_end(const std::function<void()>& body);

// Readable in gtest failure output.
std::string describe(const ProcessEnd& end);
