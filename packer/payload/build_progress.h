// What a long `build` shows while it reads and compresses: one line on standard error, rewritten
// in place, once the build has run for about a second, and cleared at its end. Shown only on a
// terminal: a log or a pipe gets nothing of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace packer {

class BuildProgress {
 public:
  // Seconds since the build started.
  using Clock = std::function<double()>;
  // Nothing is ever written to `terminal` when `shown` is false.
  BuildProgress(std::ostream& terminal, bool shown, Clock clock);
  // A steady clock started now.
  BuildProgress(std::ostream& terminal, bool shown);

  // The first pass reads every file for its size and checksum, the second compresses them.
  void begin_checking(size_t files);
  void begin_packing(size_t files);
  void read(uint64_t bytes);
  void compressed(uint64_t bytes);
  void file_done();
  // Clears the line, if one was drawn; nothing is drawn after it.
  void finish();

  // The line as drawn at `seconds` (without the carriage return and padding).
  std::string line(double seconds) const;

 private:
  void maybe_draw();

  std::ostream& terminal_;
  bool shown_;
  Clock clock_;
  const char* phase_ = "checking";
  size_t files_total_ = 0, files_done_ = 0;
  uint64_t read_ = 0, compressed_ = 0;
  double last_drawn_ = -1;
  size_t drawn_width_ = 0;
};

}  // namespace packer
