#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader: what a written frame declares
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "packer/cli/cli.h"
#include "packer/host/names.h"
#include "packer/payload/directory_packer.h"
#include "packer/payload/writer.h"
#include "payload/entry_name.h"
#include "support/entry_name_cases.h"
#include "support/payload_bytes.h"
#include "support/process_end.h"
#include "support/program_bytes.h"

namespace {

namespace fs = std::filesystem;
using payload_test::Entry;
using payload_test::le;
using payload_test::stored_crc_of;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& contents) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

struct PackRun {
  int status;
  std::string out;
  std::string err;
};

class Packing : public ::testing::Test {
 public:
  void SetUp() override {
    base = fs::path(::testing::TempDir()) /
           ("skorva-pack-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base);
    root = base / "root";
    output_dir = base / "out";
    fs::create_directories(root);
    fs::create_directories(output_dir);
    output = output_dir / "app.qev";
  }
  void TearDown() override { fs::remove_all(base); }

  void put(const std::string& name, const std::string& contents) {
    write_file(root / name, contents);
  }

  static PackRun skorva_pack(std::vector<std::string> args) {
    args.insert(args.begin(), "skorva-pack");
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out, err;
    int status = packer::run_skorva_pack(static_cast<int>(argv.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
  }
  PackRun pack(const std::string& child, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"payload", "--root", root.string(),  "--child",
                                     child,     "-o",     output.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return skorva_pack(args);
  }
  PackRun list(const fs::path& file) { return skorva_pack({"list", file.string()}); }

  std::vector<std::string> output_dir_files() {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(output_dir)) {
      names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path base, root, output_dir, output;
};

// What `list` prints for these entries, computed here from the contents.
std::string listing(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string lines;
  for (const auto& [name, contents] : entries) {
    char checksum[9];
    std::snprintf(checksum, sizeof checksum, "%08x", stored_crc_of(contents));
    lines += std::to_string(contents.size()) + "\t" + checksum + "\t" + name + "\n";
  }
  return lines;
}

// The one four-byte string whose CRC-32 is 0.
const std::string zero_crc("\x9d\x0a\xd9\x6d", 4);

// A tree with what matters at once: an empty file, contents whose CRC is 0, non-ASCII names,
// nested folders and a name of exactly 1023 units (four folders of 255 and their separators).
struct Tree {
  std::string longest = std::string(255, 'd') + "/" + std::string(255, 'e') + "/" +
                        std::string(255, 'f') + "/" + std::string(255, 'g');
  std::vector<std::pair<std::string, std::string>> files = {
      {"bin/app.exe", program_bytes("the child")},
      {"readme.txt", "read me\n"},
      {"empty", ""},
      {"zero.bin", zero_crc},
      {"donn\xc3\xa9\x65s/\xe6\x96\x87\xe4\xbb\xb6 \xf0\x9f\x98\x80.txt", "non-ASCII"},
      {"bin/lib/core.dll", std::string(300000, 'c') + "end"},
      {"a.txt", "first in byte order"},
      {"B.txt", "upper case sorts first"},
      {longest, "deep"},
  };
  // Child first, then the backslash names in byte order.
  std::vector<std::pair<std::string, std::string>> expected_order() const {
    auto entries = files;
    for (auto& entry : entries) std::replace(entry.first.begin(), entry.first.end(), '/', '\\');
    std::sort(entries.begin() + 1, entries.end());
    return entries;
  }
};

TEST_F(Packing, ListShowsEveryEntryChildFirstWithIndependentChecksums) {
  ASSERT_EQ(payload_test::crc_of(zero_crc), 0u);
  Tree tree;
  for (const auto& [name, contents] : tree.files) put(name, contents);
  PackRun packed = pack("bin/app.exe");
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.out, "");
  EXPECT_EQ(packed.err, "");

  const std::string expected = listing(tree.expected_order());
  PackRun listed = list(output);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, expected);
  EXPECT_EQ(listed.err, "");
  EXPECT_NE(expected.find("0\t00000001\tempty\n"), std::string::npos);
  EXPECT_NE(expected.find("4\t00000001\tzero.bin\n"), std::string::npos);
}

// The JSON listing carries what the plain one does, names escaped where JSON asks (the
// separator) and passed through as UTF-8 elsewhere; a payload that fails a check prints nothing.
TEST_F(Packing, ListAsJsonCarriesTheSameEntries) {
  put("bin/app.exe", program_bytes("the child"));
  put("donn\xc3\xa9\x65s/a b.txt", "non-ASCII");
  put("zero.bin", zero_crc);
  ASSERT_EQ(pack("bin/app.exe").status, 0);
  PackRun listed = skorva_pack({"list", "--json", output.string()});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  auto entry = [](const std::string& quoted_name, const std::string& contents) {
    char checksum[9];
    std::snprintf(checksum, sizeof checksum, "%08x", stored_crc_of(contents));
    return "  {\"name\": " + quoted_name + ", \"size\": " + std::to_string(contents.size()) +
           ", \"crc32\": \"" + checksum + "\"}";
  };
  EXPECT_EQ(listed.out, "{\"entries\": [\n" +
                            entry("\"bin\\\\app.exe\"", program_bytes("the child")) + ",\n" +
                            entry("\"donn\xc3\xa9\x65s\\\\a b.txt\"", "non-ASCII") + ",\n" +
                            entry("\"zero.bin\"", zero_crc) + "\n]}\n");
  EXPECT_NE(listed.out.find("\"crc32\": \"00000001\""), std::string::npos);

  std::string damaged = read_file(output);
  damaged[damaged.size() / 2] ^= 0x20;
  write_file(output, damaged);
  PackRun refused = skorva_pack({"list", "--json", output.string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err, "");
}

TEST_F(Packing, TheLaunchersReaderReadsWhatWasWritten) {
  Tree tree;
  for (const auto& [name, contents] : tree.files) put(name, contents);
  for (int i = 0; i < 500; ++i) put("many/" + std::to_string(i), std::to_string(i * i));
  ASSERT_EQ(pack("./bin\\app.exe").status, 0);  // the child in another spelling
  const std::string payload = read_file(output);
  std::vector<payload_test::ReadEntry> got = payload_test::read_all(payload);
  ASSERT_EQ(got.size(), tree.files.size() + 500);
  EXPECT_TRUE(got[0].name == u"bin\\app.exe");
  EXPECT_EQ(got[0].contents, program_bytes("the child"));
  std::u16string longest = packer::utf8_to_utf16(tree.longest);
  std::replace(longest.begin(), longest.end(), u'/', u'\\');
  ASSERT_EQ(longest.size(), 1023u);
  auto found = std::find_if(got.begin(), got.end(),
                            [&](const payload_test::ReadEntry& e) { return e.name == longest; });
  ASSERT_NE(found, got.end());
  EXPECT_EQ(found->contents, "deep");
  for (const auto& entry : got) {
    EXPECT_EQ(entry.size, entry.contents.size());
    EXPECT_EQ(entry.checksum, stored_crc_of(entry.contents));
  }
}

// The outer layer byte for byte, and the frame as the stock zstd tool sees it.
TEST_F(Packing, OuterLayerAndTheStockZstdTool) {
  Tree tree;
  for (const auto& [name, contents] : tree.files) put(name, contents);
  ASSERT_EQ(pack("bin/app.exe").status, 0);
  const std::string payload = read_file(output);
  std::vector<Entry> entries;
  for (const auto& [name, contents] : tree.expected_order()) {
    entries.push_back({packer::utf8_to_utf16(name), contents});
  }
  const std::string stream = payload_test::stream_of(entries);

  ASSERT_GT(payload.size(), 17u);
  EXPECT_EQ(payload.substr(0, 3), "QEV");
  EXPECT_EQ(payload.substr(payload.size() - 8), le(payload.size() - 8, 8));
  EXPECT_EQ(payload.substr(payload.size() - 14, 6), std::string(6, '\0'));
  const size_t frame_size = payload.size() - 17;
  EXPECT_EQ(ZSTD_findFrameCompressedSize(payload.data() + 3, frame_size), frame_size);
  ZSTD_frameHeader header;
  ASSERT_EQ(ZSTD_getFrameHeader(&header, payload.data() + 3, frame_size), 0u);
  EXPECT_EQ(header.dictID, 0u);
  EXPECT_EQ(header.frameContentSize, stream.size());
  // The smallest window that holds the stream.
  EXPECT_GE(header.windowSize, stream.size());
  EXPECT_LT(header.windowSize, 2 * stream.size());

  auto shell = [](const std::string& command, std::string& out) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    return pclose(pipe);
  };
  std::string probe;
  ASSERT_EQ(shell("command -v zstd", probe), 0) << "the zstd command-line tool is missing";
  // Everything after the magic: zstd decodes the frame whole, then rejects the zero fill as the
  // start of a further frame, so only its output counts here.
  std::string decoded;
  shell("tail -c +4 '" + output.string() + "' | zstd -dqc 2>/dev/null", decoded);
  EXPECT_TRUE(decoded == stream);
  // The frame alone, its extent taken from the trailer: a clean decode.
  std::string exact;
  EXPECT_EQ(shell("tail -c +4 '" + output.string() + "' | head -c " + std::to_string(frame_size) +
                      " | zstd -dqc",
                  exact),
            0);
  EXPECT_TRUE(exact == stream);
}

TEST_F(Packing, WindowLogIsTheSmallestThatHoldsTheStreamUpTo2MiB) {
  const std::pair<uint64_t, int> cases[] = {
      {0, 10},
      {1, 10},
      {1024, 10},
      {1025, 11},
      {1u << 20, 20},
      {(1u << 20) + 1, 21},
      {1u << 21, 21},
      {(1u << 21) + 1, 21},  // larger payloads keep a 2 MiB window
      {1u << 27, 21},
      {uint64_t{1} << 40, 21},
  };
  for (const auto& [size, log] : cases) EXPECT_EQ(packer::window_log_for(size), log) << size;
}

TEST_F(Packing, SymbolicLinksAreFollowedToFilesAndDirectories) {
  write_file(base / "outside/tool.dll", "outside file");
  write_file(base / "outside/dir/inner.txt", "outside dir");
  put("app.exe", program_bytes("child"));
  fs::create_symlink(base / "outside/tool.dll", root / "tool.dll");
  fs::create_symlink(base / "outside/dir", root / "linked");
  fs::create_symlink("app.exe", root / "alias.exe");
  write_file(base / "elsewhere/far.txt", "far away");
  fs::create_symlink(base / "elsewhere/far.txt", base / "outside/dir/far.txt");
  PackRun packed = pack("alias.exe");
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(list(output).out, listing({{"alias.exe", program_bytes("child")},
                                       {"app.exe", program_bytes("child")},
                                       {"linked\\far.txt", "far away"},
                                       {"linked\\inner.txt", "outside dir"},
                                       {"tool.dll", "outside file"}}));
  // Each link that leads out of the root is named once, on a line of its own; the link inside
  // the root is not.
  auto note = [&](const fs::path& link, const fs::path& target) {
    return "skorva-pack: note: '" + link.string() + "' is a symbolic link to '" +
           fs::canonical(target).string() + "', outside the root; what it leads to is packed\n";
  };
  EXPECT_EQ(packed.err, note(root / "linked", base / "outside/dir") +
                            note(root / "linked/far.txt", base / "elsewhere/far.txt") +
                            note(root / "tool.dll", base / "outside/tool.dll"));
}

// Bytes filled in after what follows them has gone out land in place, and writing then goes on at
// the end, as a launcher build patches a record's length and last the image headers.
TEST_F(Packing, AnOutputFileTakesBytesFilledInLater) {
  packer::write_output_file(output, [](packer::PatchableSink& file) {
    file.write("....head", 8);
    file.write("-body-", 6);
    file.write_at(0, "HEAD", 4);
    EXPECT_EQ(file.position(), 14u);
    file.write("tail", 4);
    file.write_at(11, "BY", 2);
    file.write_at(17, "L", 1);
  });
  EXPECT_EQ(read_file(output), "HEADhead-boBY-taiL");
  EXPECT_EQ(output_dir_files(), std::vector<std::string>{"app.qev"});
}

TEST_F(Packing, ARunReplacesTheOutputAndLeavesNoOtherFile) {
  put("app.exe", program_bytes("first"));
  write_file(output, "an older payload");
  ASSERT_EQ(pack("app.exe").status, 0);
  EXPECT_EQ(list(output).out, listing({{"app.exe", program_bytes("first")}}));
  EXPECT_EQ(output_dir_files(), std::vector<std::string>{"app.qev"});
}

// Each case builds a tree that must be refused: exit status 2, one line on standard error naming
// the file, nothing on standard output, and the output folder as it was.
TEST_F(Packing, Refusals) {
  struct Case {
    const char* what;
    std::function<void(Packing&)> build;  // besides the child app.exe
    std::string child;
    std::string named;  // what the error line must name
  };
  const std::string d255 = std::string(255, 'd');
  const Case cases[] = {
      {"missing child", nullptr, "run.exe", "child 'run.exe'"},
      {"child is a folder", [](Packing& t) { t.put("sub/x.txt", "x"); }, "sub", "child 'sub'"},
      {"child outside the root", [](Packing& t) { write_file(t.base / "outside.exe", "x"); },
       "../outside.exe", "child '../outside.exe'"},
      {"child as an absolute path", nullptr, "/app.exe", "child '/app.exe'"},
      {"empty child", nullptr, "", "child ''"},
      {"name of 1024 units",
       [d255](Packing& t) {
         t.put(d255 + "/" + d255 + "/" + d255 + "/x/" + std::string(254, 'f'), "");
       },
       "app.exe", std::string(254, 'f')},
      {"less-than", [](Packing& t) { t.put("a<b", ""); }, "app.exe", "a<b"},
      {"greater-than", [](Packing& t) { t.put("a>b", ""); }, "app.exe", "a>b"},
      {"colon", [](Packing& t) { t.put("sub/a:stream", ""); }, "app.exe", "a:stream"},
      {"double quote", [](Packing& t) { t.put("say \"hi\"", ""); }, "app.exe", "say \"hi\""},
      {"bar", [](Packing& t) { t.put("a|b", ""); }, "app.exe", "a|b"},
      {"question mark", [](Packing& t) { t.put("why?", ""); }, "app.exe", "why?"},
      {"asterisk", [](Packing& t) { t.put("*.txt", ""); }, "app.exe", "*.txt"},
      {"control character", [](Packing& t) { t.put("tab\there", ""); }, "app.exe", "tab\there"},
      {"backslash in a name", [](Packing& t) { t.put("a\\b", ""); }, "app.exe", "a\\b"},
      {"trailing dot", [](Packing& t) { t.put("sub./x", ""); }, "app.exe", "sub./x"},
      {"trailing space", [](Packing& t) { t.put("name ", ""); }, "app.exe", "name "},
      {"CON", [](Packing& t) { t.put("CON", ""); }, "app.exe", "CON"},
      {"nul.txt", [](Packing& t) { t.put("nul.txt", ""); }, "app.exe", "nul.txt"},
      {"Aux as a folder", [](Packing& t) { t.put("Aux/x", ""); }, "app.exe", "Aux/x"},
      {"prn.tar.gz", [](Packing& t) { t.put("prn.tar.gz", ""); }, "app.exe", "prn.tar.gz"},
      {"com1", [](Packing& t) { t.put("com1", ""); }, "app.exe", "com1"},
      {"COM9.log", [](Packing& t) { t.put("COM9.log", ""); }, "app.exe", "COM9.log"},
      {"Lpt1", [](Packing& t) { t.put("Lpt1", ""); }, "app.exe", "Lpt1"},
      {"LPT9", [](Packing& t) { t.put("LPT9", ""); }, "app.exe", "LPT9"},
      {"COM superscript one", [](Packing& t) { t.put("COM\xc2\xb9.txt", ""); }, "app.exe",
       "COM\xc2\xb9.txt"},
      {"name not UTF-8", [](Packing& t) { t.put("bad\xff", ""); }, "app.exe", "bad\xff"},
      {"names differing in case",
       [](Packing& t) { t.put("Readme.txt", ""), t.put("README.TXT", ""); }, "app.exe",
       "Readme.txt"},
      {"non-ASCII names differing in case",
       [](Packing& t) { t.put("\xc3\xa9t\xc3\xa9", ""), t.put("\xc3\x89T\xc3\x89", ""); },
       "app.exe", "\xc3\xa9t\xc3\xa9"},
      {"paths differing in case",
       [](Packing& t) { t.put("Lib/core.dll", ""), t.put("lib/core.dll", ""); }, "app.exe",
       "lib/core.dll"},
      {"a file named like a folder", [](Packing& t) { t.put("data", ""), t.put("DATA/x", ""); },
       "app.exe", "data"},
      {"fifo", [](Packing& t) { mkfifo((t.root / "pipe").c_str(), 0600); }, "app.exe", "pipe"},
      {"socket",
       [](Packing& t) {
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::string path = (t.root / "sock").string();
         ASSERT_LT(path.size(), sizeof address.sun_path);
         std::copy(path.begin(), path.end(), address.sun_path);
         ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         close(fd);
       },
       "app.exe", "sock"},
      {"broken symbolic link",
       [](Packing& t) { fs::create_symlink("nowhere", t.root / "dangling"); }, "app.exe",
       "dangling"},
      {"symbolic link loop", [](Packing& t) { fs::create_symlink("self", t.root / "self"); },
       "app.exe", "self"},
      {"link back to a folder above",
       [](Packing& t) {
         t.put("sub/x", "");
         fs::create_symlink("..", t.root / "sub/up");
       },
       "app.exe", "sub/up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root);
    fs::create_directories(root);
    put("app.exe", program_bytes("child"));
    if (c.build) c.build(*this);
    write_file(output, "previous");
    PackRun run = pack(c.child);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.back(), '\n');
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_EQ(output_dir_files(), std::vector<std::string>{"app.qev"});
    EXPECT_EQ(read_file(output), "previous");
  }
}

// Each case places the output where writing it would overwrite a file to pack, or put it below
// the root, where the next run would pack it: refused with one line and status 2, before anything
// is written, and every input is left byte for byte as it was.
TEST_F(Packing, AnOutputAmongTheInputsOrBelowTheRootIsRefused) {
  struct Case {
    const char* what;
    std::function<fs::path(Packing&)> place;  // makes what the case needs, returns the output
    const char* named;                         // what the line must say
    bool named_link_note = false;              // the tree holds a link out of the root
  };
  const Case cases[] = {
      {"the child itself", [](Packing& t) { return t.root / "app.exe"; }, "one of the files"},
      {"another packed file", [](Packing& t) { return t.root / "data/table.bin"; },
       "one of the files"},
      {"the child in another spelling",
       [](Packing& t) { return t.root / "data/../app.exe"; }, "one of the files"},
      {"a new file below the root", [](Packing& t) { return t.root / "data/new.qev"; },
       "lies below the root"},
      {"a new file in a folder still to be made", [](Packing& t) { return t.root / "x/y/new.qev"; },
       "lies below the root"},
      {"the root itself", [](Packing& t) { return t.root; }, "lies below the root"},
      {"a packed file through a link from outside",
       [](Packing& t) {
         fs::create_symlink(t.root / "data/table.bin", t.output_dir / "link.qev");
         return t.output_dir / "link.qev";
       },
       "one of the files"},
      {"below the root through a linked folder",
       [](Packing& t) {
         fs::create_symlink(t.root / "data", t.output_dir / "linked");
         return t.output_dir / "linked/new.qev";
       },
       "lies below the root"},
      {"a file outside the root that a link inside packs",
       [](Packing& t) {
         write_file(t.base / "shared/lib.dll", "shared library");
         fs::create_symlink(t.base / "shared/lib.dll", t.root / "lib.dll");
         return t.base / "shared/lib.dll";
       },
       "one of the files", true},
      {"a hard link to a packed file",
       [](Packing& t) {
         fs::create_hard_link(t.root / "app.exe", t.output_dir / "hard.qev");
         return t.output_dir / "hard.qev";
       },
       "one of the files"},
  };
  // Every path below the base, with the contents of each file: a scratch folder would show too.
  auto snapshot = [&](std::map<fs::path, std::string>& paths) {
    for (const auto& item : fs::recursive_directory_iterator(base)) {
      paths[item.path()] = item.is_symlink()           ? "(link)"
                           : item.is_directory()       ? "(folder)"
                                                       : read_file(item.path());
    }
  };
  for (const char* command : {"payload", "build"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.what);
      fs::remove_all(base);
      fs::create_directories(output_dir);
      put("app.exe", program_bytes("the child"));
      put("data/table.bin", "table");
      fs::path placed = c.place(*this);
      std::map<fs::path, std::string> before;
      snapshot(before);
      std::vector<std::string> args = {command, "--root", root.string(), "--child", "app.exe",
                                       "-o", placed.string()};
      if (std::string(command) == "build") {
        // The refusal comes before the kit is looked at: a kit that does not exist shows it.
        for (const char* more : {"--company", "C", "--product", "P", "--version", "1.0.0.0",
                                 "--kit"}) {
          args.push_back(more);
        }
        args.push_back((base / "no-kit").string());
      }
      PackRun run = skorva_pack(args);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, "");
      // One line of refusal, besides the note on a link that leads out of the root.
      size_t notes = 0;
      for (size_t at = run.err.find("skorva-pack: note: "); at != std::string::npos;
           at = run.err.find("skorva-pack: note: ", at + 1)) {
        ++notes;
      }
      EXPECT_EQ(notes, c.named_link_note ? 1u : 0u) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1 + notes) << run.err;
      EXPECT_NE(run.err.find("'" + placed.string() + "'"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
      std::map<fs::path, std::string> after;
      snapshot(after);
      EXPECT_EQ(after, before);
    }
  }
}

// The child must be a Windows program: a PE image marked executable that is not a DLL, whatever
// machine it is for, under a name the system starts as a program. A refusal is one line naming
// the child, status 2, and nothing written.
TEST_F(Packing, AChildThatIsNoProgramIsRefused) {
  struct Case {
    const char* what;
    std::string child;     // its name below the root
    std::string contents;
    std::string problem;   // a part of the refusal line; "" when the child is accepted
  };
  ProgramHeader dll, object, rom, no_optional_header, far, beyond_the_end, wrapping, other_sign,
      i386, arm64;
  dll.characteristics = 0x2022;
  object.characteristics = 0x0020;
  rom.magic = 0x107;
  no_optional_header.optional_size = 0;
  far.pe_offset = 0x2000;
  beyond_the_end.pe_offset = 0x4000;
  wrapping.pe_offset = 0xFFFFFFF0u;
  other_sign.signature = "NE";
  i386.machine = 0x14C, i386.magic = 0x10B, i386.characteristics = 0x0102;
  arm64.machine = 0xAA64;
  const Case cases[] = {
      {"a text file", "app.exe", "not a program\n", "no executable header"},
      {"a JSON file", "app.json", "{\"a\": 1}\n", "no executable header"},
      {"an empty file", "app.exe", "", "no executable header"},
      {"a DOS header cut short", "app.exe", "MZ" + std::string(40, '\0'), "no executable header"},
      {"a PE header beyond the end", "app.exe", program_bytes("", beyond_the_end).substr(0, 200),
       "no PE header"},
      {"a PE header offset that would wrap", "app.exe", program_bytes("", wrapping).substr(0, 64),
       "no PE header"},
      {"another signature", "app.exe", program_bytes("x", other_sign), "no PE header"},
      {"no optional header", "app.exe", program_bytes("x", no_optional_header), "no image header"},
      {"a ROM image", "app.exe", program_bytes("x", rom), "no image header"},
      {"a DLL", "core.dll", program_bytes("x", dll), "it is a DLL"},
      {"an image not marked executable", "app.exe", program_bytes("x", object),
       "not marked executable"},
      {"a batch file", "run.cmd", "@echo off\r\n", "batch file"},
      {"a batch file in capitals", "RUN.BAT", "@echo off\r\n", "batch file"},
      {"a program under a batch file's name", "setup.Cmd", program_bytes("x"), "batch file"},
      {"a program for x86-64", "app.exe", program_bytes("x"), ""},
      {"a program for 32-bit x86", "app.exe", program_bytes("x", i386), ""},
      {"a program for a machine this system may not run", "app.exe", program_bytes("x", arm64),
       ""},
      {"a PE header far into the file", "app.exe", program_bytes("x", far), ""},
      {"a program with another extension", "tool.com", program_bytes("x"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root);
    fs::create_directories(root);
    put(c.child, c.contents);
    put("data.txt", "data");
    write_file(output, "previous");
    PackRun run = pack(c.child);
    if (c.problem.empty()) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(list(output).out, listing({{c.child, c.contents}, {"data.txt", "data"}}));
      continue;
    }
    // `build` refuses it the same way, before it looks for its kit (here there is none).
    PackRun built = skorva_pack({"build", "--root", root.string(), "--child", c.child, "-o",
                                 (output_dir / "App.exe").string(), "--company", "C", "--product",
                                 "P", "--version", "1.0.0.0", "--kit", (base / "no-kit").string()});
    for (const PackRun& refused : {run, built}) {
      EXPECT_EQ(refused.status, 2);
      EXPECT_EQ(refused.out, "");
      const std::string naming = "skorva-pack: refusing child '" + c.child + "': ";
      EXPECT_EQ(refused.err.compare(0, naming.size(), naming), 0) << refused.err;
      EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
      EXPECT_NE(refused.err.find(c.problem), std::string::npos) << refused.err;
    }
    EXPECT_EQ(output_dir_files(), std::vector<std::string>{"app.qev"});
    EXPECT_EQ(read_file(output), "previous");
  }
}

TEST_F(Packing, AFolderThatCannotBeCreatedInLeavesNothing) {
  put("app.exe", program_bytes("child"));
  output = base / "missing/app.qev";
  PackRun run = pack("app.exe");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find((base / "missing").string()), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(base / "missing"));
}

// The packer over a real folder: a file whose name keeps the rule is packed under that name, any
// other is refused with one line that names it.
TEST_F(Packing, TheNameRuleDecidesWhatThePackerTakes) {
  for (const auto& c : entry_name_cases::cases()) {
    if (!c.on_linux) continue;
    SCOPED_TRACE(c.what);
    fs::remove_all(root);
    fs::create_directories(root);
    // The child's name is none of the table's, which puts plain files under their names.
    put("the child.exe", program_bytes("child"));
    const std::string path = entry_name_cases::linux_path(c);
    put(path, "named");
    ASSERT_TRUE(fs::is_regular_file(root / path));
    PackRun run = pack("the child.exe");
    if (c.valid) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(list(output).out.find("\t" + packer::utf16_to_utf8(c.name) + "\n"),
                std::string::npos);
    } else {
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
    }
  }
}

// `list` over a hand-made payload holding the name as its second entry.
TEST_F(Packing, TheNameRuleDecidesWhatListTakes) {
  for (const auto& c : entry_name_cases::cases()) {
    SCOPED_TRACE(c.what);
    write_file(output, payload_test::payload_of({{u"app.exe", "child"}, {c.name, "named"}}));
    PackRun run = list(output);
    if (c.valid) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, listing({{"app.exe", "child"}, {packer::utf16_to_utf8(c.name), "named"}}));
    } else {
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_NE(run.err.find("is damaged: "), std::string::npos) << run.err;
    }
  }
}

// A PE32+ image laid out by hand: DOS header, PE signature, file header, optional header and a
// section table of one code section and the product data section, whose raw data holds the six
// text records, then the payload record with `length` in its length field and `payload` as its
// bytes, then the end record.
constexpr uint32_t image_pe = 0x40, image_table = image_pe + 24 + 240, image_raw = 0x200;

std::string image_with_payload(const std::string& payload, uint64_t length,
                               uint32_t raw_size_extra = 0) {
  std::string image(image_raw, '\0');
  image[0] = 'M', image[1] = 'Z';
  image.replace(0x3C, 4, le(image_pe, 4));
  image.replace(image_pe, 4, std::string("PE\0\0", 4));
  image.replace(image_pe + 4, 2, le(0x8664, 2));
  image.replace(image_pe + 6, 2, le(2, 2));    // two sections
  image.replace(image_pe + 20, 2, le(240, 2));  // optional header size
  const uint32_t optional = image_pe + 24;
  image.replace(optional, 2, le(0x20B, 2));     // PE32+
  image.replace(optional + 32, 4, le(0x1000, 4));
  image.replace(optional + 36, 4, le(0x200, 4));
  image.replace(optional + 108, 4, le(16, 4));  // data directories
  auto record = [](uint32_t tag, uint64_t size, const std::string& bytes) {
    std::string out = le(tag, 4) + le(0, 4) + le(size, 8) + bytes;
    return out + std::string((8 - out.size() % 8) % 8, '\0');
  };
  std::string data("SKORVA\x01\x00", 8);
  for (uint32_t tag = 1; tag <= 6; ++tag) data += record(tag, 4, std::string("x\0\0\0", 4));
  data += record(9, length, payload) + record(0, 0, "");
  auto section = [&](uint32_t at, const char (&name)[9], uint32_t virtual_size, uint32_t size,
                     uint32_t offset) {
    image.replace(at, 8, name, 8);
    image.replace(at + 8, 4, le(virtual_size, 4));
    image.replace(at + 16, 4, le(size, 4));
    image.replace(at + 20, 4, le(offset, 4));
  };
  section(image_table, ".text\0\0\0", 0, 0, 0);
  section(image_table + 40, ".skorva\0", static_cast<uint32_t>(data.size()),
          static_cast<uint32_t>(data.size()) + raw_size_extra, image_raw);
  return image + data + std::string(raw_size_extra, '\0');
}

// `list` reads a launcher image by its headers and never past the end of the file, whatever the
// headers and the payload's length field say.
TEST_F(Packing, ListReadsALauncherImageWithinItsBounds) {
  const std::string payload = payload_test::payload_of({{u"app.exe", "the child"}});
  const std::string sound = image_with_payload(payload, payload.size(), 16);
  write_file(output, sound);
  PackRun listed = list(output);
  ASSERT_EQ(listed.status, 0) << listed.err;
  // An image without resources: no icon and no manifest to show.
  ASSERT_EQ(listed.out, listing({{"app.exe", "the child"}}) +
                            "icon sizes: none\nexecution level: none (no manifest)\n"
                            "child: ends with the launcher\n");

  const uint64_t wraps = ~uint64_t{0} - 7;  // the length plus its own 8 bytes is 0
  // A payload's last 8 bytes count the bytes before them. With a wrapped length they are read
  // from before the section, where a crafted image can put the count that they expect.
  auto with_count_before_section = [](std::string bytes, uint64_t length, uint32_t distance) {
    bytes.replace(0x200 - distance, 8, le(length - 8, 8));
    return bytes;
  };
  const std::string without_trailer = payload.substr(0, payload.size() - 8);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"length that wraps", image_with_payload(payload, wraps)},
      {"length that wraps, file cut", image_with_payload(payload, wraps).substr(0, 0x200 + 40)},
      {"length that wraps, its count planted",
       with_count_before_section(image_with_payload(payload, wraps), wraps, 8)},
      // The frame search and the zero fill test would run on past the end of the file.
      {"length near 2^64, count planted, nothing but zeros after the frame",
       with_count_before_section(image_with_payload(without_trailer, wraps - 8), wraps - 8, 16)},
      {"length of 2^63", image_with_payload(payload, uint64_t{1} << 63)},
      {"length one beyond its section", image_with_payload(payload, payload.size() + 17, 16)},
      {"file cut inside the payload", sound.substr(0, sound.size() - 30)},
      // Magic, six text records of 24 bytes, the payload record's tag and reserved word.
      {"file cut inside the length field", sound.substr(0, image_raw + 8 + 6 * 24 + 8 + 3)},
      {"file cut inside the section table", sound.substr(0, image_table + 60)},
      {"file cut inside the PE header", sound.substr(0, 0x40 + 3)},
      {"section beyond the file", [&] {
         std::string bytes = sound;
         bytes.replace(image_table + 40 + 20, 4, le(0xFFFFFFF0u, 4));
         return bytes;
       }()},
      {"section smaller in the file than in memory", [&] {
         std::string bytes = sound;
         bytes.replace(image_table + 40 + 16, 4, le(7, 4));
         return bytes;
       }()},
      {"PE header offset beyond the file", [&] {
         std::string bytes = sound;
         bytes.replace(0x3C, 4, le(0xFFFFFFFFu, 4));
         return bytes;
       }()},
      // The resource directory (data directory 2) as the icon and the manifest are read from it.
      {"resource directory outside the sections", [&] {
         std::string bytes = sound;
         bytes.replace(image_pe + 24 + 128, 8, le(0x100000, 4) + le(16, 4));
         return bytes;
       }()},
      {"resource directory whose entries run past its end", [&] {
         // The section's last 16 bytes: a directory header that claims five entries.
         std::string bytes = sound;
         const uint32_t at = static_cast<uint32_t>(bytes.size()) - 16;
         bytes.replace(image_pe + 24 + 128, 8, le(at - image_raw, 4) + le(16, 4));
         bytes.replace(at + 14, 2, le(5, 2));
         return bytes;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(output, c.bytes);
    ProcessEnd end = run_until_end(
        [&] {
          PackRun run = list(output);
          std::printf("%d\n%s", run.status, run.err.c_str());
          if (!run.out.empty()) std::printf("standard output: %s", run.out.c_str());
          std::fflush(stdout);  // the child process ends without flushing
        },
        20);
    ASSERT_TRUE(end.returned) << describe(end);
    EXPECT_EQ(end.out.substr(0, 2), "2\n") << end.out;
    EXPECT_EQ(std::count(end.out.begin(), end.out.end(), '\n'), 2) << end.out;
    EXPECT_NE(end.out.find("'" + output.string() + "' is damaged: "), std::string::npos) << end.out;
  }
}

// `list` over a file that a second thread cuts to half its size at a moment of its own: `list`
// ends either with the whole listing (it had read the file before the cut) or with its one line
// for a damaged file and status 2 (it read the shorter file), never with a signal.
TEST_F(Packing, ListSurvivesAFileCutShortWhileItRuns) {
  std::string noise(48 << 20, '\0');  // incompressible, so that the payload is as large
  uint32_t state = 12345;
  for (char& c : noise) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 23);
  }
  put("app.exe", program_bytes("the child"));
  put("noise.bin", noise);
  ASSERT_EQ(pack("app.exe", {"--level", "1"}).status, 0);
  const std::string whole = read_file(output);
  for (int delay_ms : {0, 1, 2, 5, 10, 20, 40, 80}) {
    SCOPED_TRACE(std::to_string(delay_ms) + " ms");
    write_file(output, whole);
    ProcessEnd end = run_until_end(
        [&] {
          std::thread cutter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            truncate(output.c_str(), static_cast<off_t>(whole.size() / 2));
          });
          PackRun run = list(output);
          cutter.join();
          std::printf("%d\n%s", run.status, run.err.c_str());
          std::fflush(stdout);  // the child process ends without flushing
        },
        60);
    ASSERT_TRUE(end.returned) << describe(end);
    if (end.out != "0\n") {
      EXPECT_EQ(end.out.substr(0, 2), "2\n") << end.out;
      EXPECT_EQ(std::count(end.out.begin(), end.out.end(), '\n'), 2) << end.out;
      EXPECT_NE(end.out.find("'" + output.string() + "' is damaged: "), std::string::npos)
          << end.out;
    }
  }
}

// A name with the form of a short (8.3) alias beside a name longer than 8.3 in the same folder:
// on a volume with short names both can be one file. Refused in one line that names both, files
// and folders alike; the same forms in another folder, or beside names that need no alias, pack.
TEST_F(Packing, ANameShapedLikeTheShortNameOfAnotherIsRefused) {
  struct Case {
    std::vector<std::string> files;  // besides the child app.exe
    const char* alias;               // nullptr: packed
    const char* longer;
  };
  const Case cases[] = {
      {{"ZLONGNAME.TXT", "ZLON~DGZ.TXT"}, "ZLON~DGZ.TXT", "ZLONGNAME.TXT"},  // the hashed form
      {{"ZLONGNAME.TXT", "ZLONGN~1.TXT"}, "ZLONGN~1.TXT", "ZLONGNAME.TXT"},  // the numbered form
      {{"data/readme.markdown", "data/readme~2.mar"}, "data\\readme~2.mar",
       "data\\readme.markdown"},
      {{"lib/a~12345", "lib/x.y.z"}, "lib\\a~12345", "lib\\x.y.z"},
      {{"longfoldername/x.txt", "LONGFO~1/y.txt"}, "LONGFO~1", "longfoldername"},
      {{"SETUP~1", "setup program.exe"}, "SETUP~1", "setup program.exe"},
      {{"ZLONGNAME.TXT", "sub/ZLON~DGZ.TXT"}, nullptr, nullptr},   // another folder
      {{"SHORT.TXT", "ZLON~DGZ.TXT", "dir/LONGFILENAME"}, nullptr, nullptr},  // nothing long beside
      {{"ZLONGNAME.TXT", "ZLONGN~1.TEXT"}, nullptr, nullptr},     // an extension of four
      {{"ZLONGNAME.TXT", "ZLONGNA~1.TXT"}, nullptr, nullptr},     // nine before the dot
      {{"ZLONGNAME.TXT", "ZLON~AB.TXT"}, nullptr, nullptr},       // neither digits nor three
      {{"ZLONGNAME.TXT", "ZLON~1X.TXT"}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& file : c.files) shown += file + " ";
    SCOPED_TRACE(shown);
    fs::remove_all(root);
    fs::remove_all(output_dir);
    fs::create_directories(output_dir);
    put("app.exe", program_bytes("the child"));
    for (const std::string& file : c.files) put(file, file);
    PackRun run = pack("app.exe");
    if (c.alias == nullptr) {
      EXPECT_EQ(run.status, 0) << run.err;
      continue;
    }
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("'" + std::string(c.alias) +
                           "' has the form of a short name that Windows may give '" + c.longer +
                           "' in the same folder"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(fs::is_empty(output_dir));
  }
}

// -o at a fifo or a device (or a link to one) is refused for `payload` and `build` alike before
// anything is written, and what is there stays what it was: it is never swapped for a file.
TEST_F(Packing, AnOutputThatIsNotARegularFileIsRefusedAndLeftAsItWas) {
  put("app.exe", program_bytes("the child"));
  const fs::path fifo = output_dir / "pipe.exe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path link = output_dir / "link-to-pipe.exe";
  fs::create_symlink(fifo, link);
  struct Case {
    fs::path output;
    const char* kind;
    fs::file_type type;
  };
  std::vector<Case> cases = {{fifo, "a fifo", fs::file_type::fifo},
                             {link, "a fifo", fs::file_type::fifo}};
  // A character device of our own (the null device's numbers); making one needs root.
  const fs::path device = output_dir / "device.exe";
  if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
    cases.push_back({device, "a character device", fs::file_type::character});
  }
  for (const char* command : {"payload", "build"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + " -o " + c.output.string());
      std::vector<std::string> args = {command, "--root", root.string(), "--child", "app.exe",
                                       "-o", c.output.string()};
      if (std::string(command) == "build") {
        for (const char* more : {"--company", "C", "--product", "P", "--version", "1.0.0.0"}) {
          args.push_back(more);
        }
      }
      PackRun run = skorva_pack(args);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "skorva-pack: refusing '" + c.output.string() + "': the output is " +
                             c.kind + ", and only a regular file or a new name is replaced\n");
      EXPECT_EQ(fs::status(c.output).type(), c.type);
      std::vector<std::string> expected = {"link-to-pipe.exe", "pipe.exe"};
      if (cases.size() == 3) expected.insert(expected.begin(), "device.exe");
      EXPECT_EQ(output_dir_files(), expected);
    }
  }
  if (cases.size() < 3) GTEST_SKIP() << "no character device could be made (not root)";
}

// `list` on what is not a regular file refuses it at once: a fifo would otherwise wait forever
// for a writer.
TEST_F(Packing, ListRefusesWhatIsNotARegularFileWithoutWaiting) {
  const fs::path fifo = base / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path link = base / "link-to-pipe";
  fs::create_symlink(fifo, link);
  for (const fs::path& path : {fifo, link, base}) {
    SCOPED_TRACE(path.string());
    ProcessEnd end = run_until_end(
        [&] {
          PackRun run = list(path);
          std::printf("%d\n%s%s", run.status, run.out.c_str(), run.err.c_str());
          std::fflush(stdout);  // the child process ends without flushing
        },
        10);
    ASSERT_TRUE(end.returned) << describe(end);
    EXPECT_EQ(end.out, "2\nskorva-pack: '" + path.string() + "' is not a regular file\n");
  }
}

// Each case is a payload file that `list` must reject: exit status 2, one line on standard error
// naming the file, nothing on standard output.
TEST_F(Packing, ListRejectsDamagedPayloads) {
  using payload_test::frame_of;
  using payload_test::outer;
  using payload_test::record;
  const std::vector<Entry> entries = {{u"app.exe", "the child"},
                                      {u"lib\\a.dll", std::string(5000, 'a')}};
  const std::string good = payload_test::packed(entries);
  ASSERT_EQ(list(([&] {
              write_file(output, good);
              return output;
            })())
                .status,
            0);
  auto changed = [&](size_t at, char value) {
    std::string bytes = good;
    bytes[at] = value;
    return bytes;
  };
  const std::string app = record({u"app.exe", "the child"});
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty file", ""},
      {"magic alone", "QEV"},
      {"wrong magic", changed(1, 'X')},
      {"trailer off by one",
       changed(good.size() - 8, static_cast<char>(good[good.size() - 8] + 1))},
      {"fill not zero", changed(good.size() - 10, 1)},
      {"cut short", good.substr(0, good.size() - 20)},
      {"bytes that are no frame", outer("no frame here")},
      {"damaged frame", changed(good.size() / 2, static_cast<char>(good[good.size() / 2] ^ 0x55))},
      {"no end marker", outer(frame_of(app))},
      {"size beyond the stream",
       outer(frame_of(record(u"app.exe", 100, 5, "the child") + le(0, 2)))},
      {"wrong checksum",
       outer(frame_of(record(u"app.exe", 9, stored_crc_of("the child") ^ 1, "the child") +
                      le(0, 2)))},
      {"checksum 0 for empty contents", outer(frame_of(record(u"e", 0, 0, "") + le(0, 2)))},
      {"bytes after the end marker", outer(frame_of(app + le(0, 2) + "x"))},
      {"name of 1024 units", outer(frame_of(record({std::u16string(1024, u'n'), "x"}) + le(0, 2)))},
      {"unpaired surrogate in a name", outer(frame_of(record({u"a\xD800"
                                                              u"b",
                                                              "x"}) +
                                                      le(0, 2)))},
      {"two frames", outer(frame_of("") + frame_of(app + le(0, 2)))},
      {"window of 2^28", payload_test::with_window_descriptor(18 << 3)},
      {"frame needing a dictionary", payload_test::dictionary_payload()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(output, c.bytes);
    PackRun run = list(output);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("'" + output.string() + "' is damaged: "), std::string::npos) << run.err;
  }
  PackRun missing = list(base / "nothing.qev");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("nothing.qev"), std::string::npos);
}

// The rule over the shared table of names; the tests of its users follow.
TEST(EntryNames, TheRuleOverTheSharedTable) {
  for (const auto& c : entry_name_cases::cases()) {
    EXPECT_EQ(entry_name_is_valid(c.name.c_str()), c.valid) << c.what;
  }
  EXPECT_FALSE(entry_name_is_valid(u""));
}

TEST(EntryNames, CaseKeys) {
  EXPECT_EQ(packer::case_key(u"Donn\u00e9es"), packer::case_key(u"DONN\u00c9ES"));
  EXPECT_NE(packer::case_key(u"stra\u00dfe"), packer::case_key(u"STRASSE"));  // no expansion
}

TEST(EntryNames, Utf8Conversions) {
  EXPECT_TRUE(packer::utf8_to_utf16("a\xc3\xa9\xe6\x96\x87\xf0\x9f\x98\x80") ==
              u"a\u00e9\u6587\U0001F600");
  EXPECT_EQ(packer::utf16_to_utf8(u"a\u00e9\u6587\U0001F600"),
            "a\xc3\xa9\xe6\x96\x87\xf0\x9f\x98\x80");
  for (const char* bad : {"\x80", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                          "\xe6\x96", "\xff", "a\xc3"}) {
    EXPECT_THROW(packer::utf8_to_utf16(bad), std::invalid_argument) << bad;
  }
  EXPECT_THROW(packer::utf16_to_utf8(u"\xDC00"), std::invalid_argument);
  EXPECT_THROW(packer::utf16_to_utf8(std::u16string(1, u'\xD800') + u"x"), std::invalid_argument);
}

// The writer holds every entry to what was announced for it.
TEST(PayloadWriterUse, ContentsMustMatchTheirAnnouncement) {
  struct NullSink : packer::ByteSink {
    void write(const void*, size_t) override {}
  } sink;
  enum class Refusal { contents_changed, logic_error };
  using Step = void (*)(packer::PayloadWriter&);
  struct Case {
    const char* what;
    Step before;  // goes through
    Step refused;
    Refusal refusal;
  };
  const Case cases[] = {
      {"contents of the announced size with another checksum",
       [](packer::PayloadWriter& w) { w.begin_entry(u"a", 3, stored_crc_of("abc")); },
       [](packer::PayloadWriter& w) { w.write_contents("abd", 3); }, Refusal::contents_changed},
      {"contents beyond the announced size",
       [](packer::PayloadWriter& w) { w.begin_entry(u"a", 3, stored_crc_of("abc")); },
       [](packer::PayloadWriter& w) { w.write_contents("abcd", 4); }, Refusal::logic_error},
      {"a stream that ends far short of the 1000 bytes announced",
       [](packer::PayloadWriter& w) { w.begin_entry(u"a", 0, 1); },
       [](packer::PayloadWriter& w) { w.finish(); }, Refusal::logic_error},
      {"a name of 1024 units", [](packer::PayloadWriter&) {},
       [](packer::PayloadWriter& w) { w.begin_entry(std::u16string(1024, u'a'), 0, 1); },
       Refusal::logic_error},
      {"a stored checksum of 0", [](packer::PayloadWriter&) {},
       [](packer::PayloadWriter& w) { w.begin_entry(u"a", 0, 0); }, Refusal::logic_error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    packer::PayloadWriter writer(sink, 1000, 1);
    ASSERT_NO_THROW(c.before(writer));
    if (c.refusal == Refusal::contents_changed) {
      EXPECT_THROW(c.refused(writer), packer::ContentsChanged);
    } else {
      EXPECT_THROW(c.refused(writer), std::logic_error);
    }
  }
}

TEST_F(Packing, CommandLineUse) {
  put("app.exe", program_bytes("child"));
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out_holds;  // nullptr: standard output stays empty
  };
  const std::string r = root.string(), o = output.string();
  const Case cases[] = {
      {{"--help"}, 0, "payload"},
      {{"payload", "--help"}, 0, "--level"},
      {{}, 2, nullptr},
      {{"unpack"}, 2, nullptr},
      {{"payload", "--root", r, "-o", o}, 2, nullptr},
      {{"payload", "--root", r, "--child", "app.exe", "-o", o, "--level", "0"}, 2, nullptr},
      {{"payload", "--root", r, "--child", "app.exe", "-o", o, "--level", "23"}, 2, nullptr},
      {{"payload", "--root", r, "--child", "app.exe", "-o", o, "--level", "1"}, 0, nullptr},
      {{"payload", "--root", r, "--child", "app.exe", "--output", o, "--level", "19"}, 0, nullptr},
      {{"list"}, 2, nullptr},
  };
  for (const Case& c : cases) {
    PackRun run = skorva_pack(c.args);
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.out_holds == nullptr) {
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_NE(run.out.find(c.out_holds), std::string::npos) << run.out;
    }
    if (c.status != 0) {
      EXPECT_EQ(run.err.rfind("skorva-pack: ", 0), 0u) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
  }
}

}  // namespace
