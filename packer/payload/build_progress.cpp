#include "packer/payload/build_progress.h"

#include <chrono>
#include <cstdio>
#include <ostream>

namespace packer {

namespace {

// A build that ends sooner shows nothing; a longer one redraws a few times a second, which a
// terminal takes without flicker and costs the build nothing it would notice.
constexpr double quiet_start_seconds = 1.0;
constexpr double redraw_seconds = 0.2;

double megabytes(uint64_t bytes) { return static_cast<double>(bytes) / 1e6; }

}  // namespace

BuildProgress::BuildProgress(std::ostream& terminal, bool shown, Clock clock)
    : terminal_(terminal), shown_(shown), clock_(std::move(clock)) {}

BuildProgress::BuildProgress(std::ostream& terminal, bool shown)
    : BuildProgress(terminal, shown, [start = std::chrono::steady_clock::now()] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }) {}

void BuildProgress::begin_checking(size_t files) {
  phase_ = "checking";
  files_total_ = files;
  files_done_ = 0;
  maybe_draw();
}

void BuildProgress::begin_packing(size_t files) {
  phase_ = "packing";
  files_total_ = files;
  files_done_ = 0;
  maybe_draw();
}

void BuildProgress::read(uint64_t bytes) {
  read_ += bytes;
  maybe_draw();
}

void BuildProgress::compressed(uint64_t bytes) {
  compressed_ += bytes;
  maybe_draw();
}

void BuildProgress::file_done() {
  ++files_done_;
  maybe_draw();
}

std::string BuildProgress::line(double seconds) const {
  char text[160];
  std::snprintf(text, sizeof text, "%s %zu/%zu files: %.1f MB read, %.1f MB compressed, %.1f MB/s",
                phase_, files_done_, files_total_, megabytes(read_), megabytes(compressed_),
                seconds > 0 ? megabytes(read_) / seconds : 0.0);
  return text;
}

void BuildProgress::maybe_draw() {
  if (!shown_) return;
  double now = clock_();
  if (now < quiet_start_seconds) return;
  if (last_drawn_ >= 0 && now - last_drawn_ < redraw_seconds) return;
  last_drawn_ = now;
  std::string text = line(now);
  size_t width = text.size();
  // A shorter line than the last one covers what is left of it.
  if (width < drawn_width_) text.append(drawn_width_ - width, ' ');
  terminal_ << '\r' << text;
  terminal_.flush();
  drawn_width_ = width;
}

void BuildProgress::finish() {
  if (shown_ && drawn_width_ > 0) {
    terminal_ << '\r' << std::string(drawn_width_, ' ') << '\r';
    terminal_.flush();
  }
  shown_ = false;
}

}  // namespace packer
