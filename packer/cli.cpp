/*
 * Parses the skorva-pack command line and runs the one subcommand it names: writing a payload,
 * listing one, or building a launcher. Argument files are expanded before CLI11 sees the
 * arguments, and the parsed values land in local variables that the chosen command then reads. The
 * commands report failure by throwing, which becomes one line on the error stream and status 2.
 * Listing works on a read-only mapping of the file and holds its output back until the payload has
 * been read through.
 */
#include "packer/cli.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>

#include "packer/directory_packer.h"
#include "packer/payload_lister.h"
#include "packer/payload_writer.h"
#include "packer/product_builder.h"

namespace packer {

namespace {

// A whole file, mapped read-only for the time of one command.
class MappedFile {
 public:
  // A constructor that throws gets no destructor call, so each failure after the open closes the
  // descriptor itself.
  explicit MappedFile(const std::string& path) {
    // Only a regular file is opened: opening a fifo would wait for a writer. The test comes before
    // the open, and again on what was opened (without waiting), in case the path changed between.
    struct stat info;
    if (stat(path.c_str(), &info) != 0) fail("cannot open", path);
    if (!S_ISREG(info.st_mode)) throw PackError("'" + path + "' is not a regular file");
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail("cannot open", path);
    if (fstat(fd, &info) != 0) {
      // close() may change errno, which fail() reads for its message, so the value is kept across
      // it.
      int error = errno;
      close(fd);
      errno = error;
      fail("cannot read", path);
    }
    if (!S_ISREG(info.st_mode)) {
      close(fd);
      throw PackError("'" + path + "' is not a regular file");
    }
    size_ = static_cast<size_t>(info.st_size);
    // mmap refuses a length of zero. An empty file therefore stays unmapped, with a null pointer
    // and size 0, and it is left to the reader of the bytes to judge it.
    if (size_ > 0) {
      void* data = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      if (data == MAP_FAILED) {
        int error = errno;
        close(fd);
        errno = error;
        fail("cannot read", path);
      }
      data_ = static_cast<const unsigned char*>(data);
    }
    // The mapping outlives the descriptor, so nothing has to be kept open.
    close(fd);
  }
  ~MappedFile() {
    if (data_ != nullptr) munmap(const_cast<unsigned char*>(data_), size_);
  }
  // A copy would unmap the same pages a second time.
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // The span borrows the mapping and must not be used after this object is gone.
  ByteSpan bytes() const { return {data_, size_}; }

 private:
  [[noreturn]] static void fail(const char* what, const std::string& path) {
    // Takes the reason from errno, so it has to be called before anything else can change it.
    throw PackError(std::string(what) + " '" + path + "': " + std::strerror(errno));
  }
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

void list_command(const std::string& path, std::ostream& out) {
  MappedFile file(path);
  std::vector<ListedEntry> entries;
  try {
    entries = list_payload(find_payload(file.bytes()));
  } catch (const PayloadDamaged& damage) {
    // The payload code does not know the file's name, so it is added here. Other exceptions pass
    // through to run_skorva_pack.
    throw PackError("'" + path + "' is damaged: " + damage.what());
  }
  // Printed only once the whole payload has proved sound.
  for (const ListedEntry& entry : entries) {
    // Eight hexadecimal digits and the terminator; leading zeros are kept, so 0x1a2b prints as
    // 00001a2b.
    char checksum[9];
    std::snprintf(checksum, sizeof checksum, "%08x", static_cast<unsigned>(entry.checksum));
    out << entry.size << '\t' << checksum << '\t' << entry.name_utf8 << '\n';
  }
  out.flush();
}

// "@FILE" stands for the arguments in FILE, one per line (so that paths may hold spaces); blank
// lines and lines starting with "#" are skipped. An argument file cannot name another.
std::vector<std::string> expand_argument_files(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    std::string argument = argv[i];
    // Element 0 is the program's name and is never expanded; a lone "@" names no file and stays an
    // ordinary argument.
    if (i == 0 || argument.size() < 2 || argument[0] != '@') {
      arguments.push_back(argument);
      continue;
    }
    std::ifstream file(argument.substr(1));
    if (!file) throw PackError("cannot read the argument file '" + argument.substr(1) + "'");
    for (std::string line; std::getline(file, line);) {
      // A file with Windows line ends leaves a carriage return on each line. It goes before the
      // test for blank lines, or an empty line would count as an argument.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      // Taken as it stands, spaces included: "--root" and its value go on two lines, and the value
      // needs no quotes.
      arguments.push_back(line);
    }
  }
  return arguments;
}

}  // namespace

// Returns 0 on success and for help, 2 for any failure it catches. argv must hold at least the
// program's name.
int run_skorva_pack(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app("Packs a directory into the payload of a self-extracting launcher.", "skorva-pack");
  // Exactly one subcommand has to be given; without one the parse fails and nothing runs.
  app.require_subcommand(1);

  CLI::App* payload =
      app.add_subcommand("payload", "Write a payload holding every file of a directory");
  // The options keep references to these variables, which therefore have to outlive the parse.
  std::string root, child, output;
  int level = default_level;
  payload->add_option("--root", root, "Directory whose regular files become the entries")
      ->required();
  payload->add_option("--child", child, "The executable to start, as a path relative to --root")
      ->required();
  payload->add_option("-o,--output", output, "Payload file to write")->required();
  payload->add_option("--level", level, "zstd compression level")
      ->check(CLI::Range(1, ZSTD_maxCLevel()))
      ->capture_default_str();

  CLI::App* list =
      app.add_subcommand("list", "Print size, checksum and name of every entry of a payload");
  std::string listed;
  list->add_option("FILE", listed, "Payload file")->required();

  CLI::App* build = app.add_subcommand(
      "build", "Build a launcher executable that carries every file of a directory");
  ProductOptions product;
  // Set before the options are added, because capture_default_str() copies the value of that
  // moment into the help text.
  product.level = default_level;
  build->add_option("--root", product.root, "Directory whose regular files become the payload")
      ->required();
  build->add_option("--child", product.child, "The executable to start, relative to --root")
      ->required();
  build->add_option("-o,--output", product.output, "Launcher executable to write")->required();
  build->add_option("--company", product.company, "Company name ({COMPANY}, version resource)")
      ->required();
  build->add_option("--product", product.product, "Product name ({PRODUCT}, version resource)")
      ->required();
  build->add_option("--version", product.version, "Version, four numbers ({VERSION})")
      ->required();
  build->add_option("--file-version", product.file_version, "File version (default: --version)");
  build->add_option("--product-version", product.product_version,
                    "Product version (default: --version)");
  build->add_option("--description", product.description,
                    "FileDescription of the version resource (default: --product)");
  build->add_option("--template", product.target_template,
                    "Target directory template on the user's machine")
      ->capture_default_str();
  build->add_option("--icon", product.icons, "A PNG image of the icon (repeat for each size)");
  build->add_option("--level", product.level, "zstd compression level")
      ->check(CLI::Range(1, ZSTD_maxCLevel()))
      ->capture_default_str();
  build->add_option("--kit", product.kit,
                    "Prebuilt launcher kit (default: $SKORVA_KIT, else the win64 build)");

  try {
    std::vector<std::string> arguments = expand_argument_files(argc, argv);
    std::vector<const char*> pointers;
    // The pointers borrow from the strings in `arguments`, which must not change or go away before
    // the parse is over.
    for (const auto& argument : arguments) pointers.push_back(argument.c_str());
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const PackError& error) {
    err << "skorva-pack: " << error.what() << '\n';
    return 2;
  } catch (const CLI::ParseError& error) {
    // Prints the help or the error. CLI11 gives a different code for each kind of error; they are
    // folded into 2, and 0 is kept for a request for help.
    int status = app.exit(error, out, err);
    return status == 0 ? 0 : 2;
  }

  try {
    if (payload->parsed()) write_payload_file(root, child, output, level, err);
    if (list->parsed()) list_command(listed, out);
    if (build->parsed()) {
      if (product.file_version.empty()) product.file_version = product.version;
      if (product.product_version.empty()) product.product_version = product.version;
      if (product.description.empty()) product.description = product.product;
      if (product.kit.empty()) product.kit = default_kit(argv[0]);
      build_product(product, err);
    }
  } catch (const std::exception& error) {
    // Catches std::exception and not just PackError, so that a failed allocation, for instance,
    // also ends in one line and status 2.
    err << "skorva-pack: " << error.what() << '\n';
    err.flush();
    return 2;
  }
  return 0;
}

}  // namespace packer
