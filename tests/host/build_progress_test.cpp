// The progress line of `skorva-pack build`: when it is drawn, redrawn and cleared (over a set
// clock), and what the real tool writes on a terminal (a tmux pane) and through a pipe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "packer/payload/build_progress.h"
#include "packer/product/builder.h"
#include "support/pe_fixture.h"
#include "support/program_bytes.h"

namespace fs = std::filesystem;

namespace {

// A progress over a clock the test sets.
struct ClockedProgress {
  std::ostringstream terminal;
  double now = 0;
  packer::BuildProgress progress{terminal, true, [this] { return now; }};
};

TEST(BuildProgress, NothingWithinTheFirstSecond) {
  ClockedProgress run;
  run.progress.begin_checking(3);
  for (run.now = 0; run.now < 0.99; run.now += 0.1) run.progress.read(1000000);
  run.progress.file_done();
  run.progress.finish();
  EXPECT_EQ(run.terminal.str(), "");
}

TEST(BuildProgress, OneLineRewrittenInPlaceThenCleared) {
  ClockedProgress run;
  run.progress.begin_checking(2);
  run.now = 1.0;
  run.progress.read(2000000);
  // Drawn once the second is over: files, bytes read and compressed, and the rate.
  std::string first = "\rchecking 0/2 files: 2.0 MB read, 0.0 MB compressed, 2.0 MB/s";
  EXPECT_EQ(run.terminal.str(), first);
  // Not redrawn for every piece of a fast run.
  run.now = 1.1;
  run.progress.read(1000000);
  EXPECT_EQ(run.terminal.str(), first);
  run.now = 2.0;
  run.progress.begin_packing(2);
  run.progress.compressed(500000);
  std::string second = "\rpacking 0/2 files: 3.0 MB read, 0.0 MB compressed, 1.5 MB/s";
  EXPECT_EQ(run.terminal.str(), first + second + " ");  // one unit shorter: the last one covered
  run.now = 3.0;
  run.progress.file_done();
  run.progress.finish();
  std::string third = "\rpacking 1/2 files: 3.0 MB read, 0.5 MB compressed, 1.0 MB/s";
  EXPECT_EQ(run.terminal.str(),
            first + second + " " + third + "\r" + std::string(third.size() - 1, ' ') + "\r");
  // Nothing after the end, so that the summary or an error starts on a clean line.
  run.now = 5.0;
  run.progress.read(1);
  EXPECT_EQ(run.terminal.str().back(), '\r');
}

TEST(BuildProgress, NothingAtAllWhenNotShown) {
  std::ostringstream terminal;
  double now = 0;
  packer::BuildProgress progress(terminal, false, [&now] { return now; });
  progress.begin_packing(1);
  for (now = 0; now < 5; now += 0.5) progress.read(1000000);
  progress.finish();
  EXPECT_EQ(terminal.str(), "");
}

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The start of a PNG of the given size, as the kit's icons begin.
std::string png_header(uint32_t size) {
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (int i = 0; i < 2; ++i) {
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((size >> shift) & 0xFF);
  }
  return png + std::string(20, 'p');
}

// The real tool building a product that takes some seconds: a few MB of word-like text at the
// slowest level.
class BuildOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    base = fs::path(::testing::TempDir()) / ("skorva-progress-" + std::to_string(getpid()));
    fs::remove_all(base);
    write(base / "kit" / "launcher.exe", pe_fixture::image());
    for (int size : packer::default_icon_sizes) {
      write(base / "kit" / packer::default_icon_name(size), png_header(size));
    }
    write(base / "root" / "app.exe", program_bytes("the child"));
    std::mt19937 random(24);
    std::string words[4000];
    for (std::string& word : words) {
      for (unsigned length = 2 + random() % 8; length > 0; --length) word += 'a' + random() % 10;
    }
    std::string text;
    while (text.size() < 3000000) text += words[random() % 4000] + ' ';
    write(base / "root" / "data.txt", text);
  }
  void TearDown() override {
    std::system(("tmux -L " + socket() + " kill-server >/dev/null 2>&1").c_str());
    fs::remove_all(base);
  }

  std::string socket() const { return "skorva-progress-" + std::to_string(getpid()); }

  std::string command(const std::string& extra) const {
    return "'" SKORVA_PACK_EXECUTABLE "' build --root '" + (base / "root").string() +
           "' --child app.exe -o '" + (base / "App.exe").string() +
           "' --company Example --product App --version 1.0.0.0 --level 22 --kit '" +
           (base / "kit").string() + "' " + extra;
  }

  // Every byte the build wrote to a tmux pane (standard output and standard error both go to its
  // terminal), with its exit status; "" when tmux cannot run here.
  std::string on_terminal(const std::string& extra) {
    fs::path raw = base / "pane.raw", done = base / "status";
    fs::remove(raw);
    fs::remove(done);
    // The pane waits for its recorder before the build starts.
    std::string start = "tmux -L " + socket() + " new-session -d -x 200 -y 20 \"while [ ! -e '" +
                        (base / "recording").string() + "' ]; do sleep 0.05; done; " +
                        command(extra) + "; echo \\$? >'" + done.string() +
                        "'; sleep 60\" && tmux -L " + socket() + " pipe-pane -o 'cat >>" +
                        raw.string() + "' && touch '" + (base / "recording").string() + "'";
    if (std::system(start.c_str()) != 0) return "";
    for (int waited = 0; !fs::exists(done) && waited < 1200; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the last bytes to the file
    std::system(("tmux -L " + socket() + " kill-server >/dev/null 2>&1").c_str());
    fs::remove(base / "recording");
    return read(raw) + "status " + read(done);
  }

  fs::path base;
};

TEST_F(BuildOnTerminal, ShowsProgressOnATerminalAndClearsItBeforeTheSummary) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
  std::string pane = on_terminal("");
  ASSERT_NE(pane, "");
  EXPECT_NE(pane.find("status 0"), std::string::npos) << pane;
  size_t drawn = pane.find("\rpacking ");
  ASSERT_NE(drawn, std::string::npos) << pane;
  EXPECT_NE(pane.find(" MB compressed, ", drawn), std::string::npos) << pane;
  // Cleared (blanks between two carriage returns), then the summary on a line of its own.
  size_t summary = pane.find((base / "App.exe").string() + ": ");
  ASSERT_NE(summary, std::string::npos) << pane;
  size_t blanks = pane.rfind("\r", summary - 2);
  EXPECT_EQ(pane[summary - 1], '\r') << pane;
  EXPECT_EQ(pane.find_first_not_of(' ', blanks + 1), summary - 1) << pane;
  EXPECT_EQ(pane.find("MB/s", summary), std::string::npos) << pane;
}

TEST_F(BuildOnTerminal, QuietPrintsNothingEvenOnATerminal) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
  std::string pane = on_terminal("--quiet");
  EXPECT_EQ(pane, "status 0\n");
  EXPECT_TRUE(fs::exists(base / "App.exe"));
}

TEST_F(BuildOnTerminal, NothingButTheSummaryThroughAPipe) {
  std::string run = command("2>&1 | cat >'" + (base / "piped").string() + "'");
  ASSERT_EQ(std::system(run.c_str()), 0);
  std::string piped = read(base / "piped");
  EXPECT_EQ(piped.rfind((base / "App.exe").string() + ": ", 0), 0u) << piped;
  EXPECT_EQ(std::count(piped.begin(), piped.end(), '\n'), 1) << piped;
  EXPECT_EQ(piped.find('\r'), std::string::npos) << piped;
}

}  // namespace
