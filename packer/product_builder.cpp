/*
 * Turns product options into a launcher executable by generating source files and running the
 * MinGW-w64 tools on them. build_product drives the work: it checks the options, collects the
 * files and assembles the icon, and only then makes a scratch folder for the payload, the resource
 * script, a C++ file of constants and an assembler file that embeds the payload. The tools compile
 * these and link them with the kit's launcher library, and the last step renames the result into
 * place. When a step throws, the scratch folder's destructor clears up.
 */
#include "packer/product_builder.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "packer/directory_packer.h"
#include "packer/names.h"
#include "packer/target_names.h"

// POSIX leaves this declaration to the program. run_tool passes it on, so that the tools inherit
// this process's environment, PATH included.
extern char** environ;

namespace packer {

// The names must be in upper case, because check_template converts what it finds to upper case
// before comparing. The count is repeated in the header's declaration.
const char* const template_keywords[15] = {
    "TEMP",         "PROGRAM",        "PROGRAM_BASE",    "PROGRAM_DIR", "PID",
    "HOME",         "CACHE_DIR",      "COMPANY",         "PRODUCT",     "VERSION",
    "FILE_VERSION", "PRODUCT_VERSION", "RANDOM",         "TIME_US",     "TIME"};

namespace {

namespace fs = std::filesystem;

// Changes ASCII letters only, whatever the locale, so the bytes of other UTF-8 characters stay as
// they are.
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PackError("cannot read '" + path.string() + "'");
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

void write_all(const fs::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  // The flush pushes buffered data out now, so that a full disk is reported here and not lost in
  // the stream's destructor.
  if (!out.flush()) throw PackError("cannot write '" + path.string() + "'");
}

// Fills @NAME@ placeholders; a placeholder without a value is a fault of the kit.
std::string fill(const std::string& text, const std::map<std::string, std::string>& values,
                 const fs::path& from) {
  std::string out;
  size_t at = 0;
  while (true) {
    size_t open = text.find('@', at);
    if (open == std::string::npos) break;
    size_t close = text.find('@', open + 1);
    if (close == std::string::npos) break;
    std::string name = text.substr(open + 1, close - open - 1);
    auto value = values.find(name);
    bool placeholder = !name.empty() && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") ==
                                            std::string::npos;
    // Text between two @ signs that is no placeholder is copied without the second @, which may
    // open a real one. In "a@b c@NAME@" the first round copies "a@b c" and resumes at the @ before
    // NAME, which is then replaced.
    if (!placeholder) {
      out += text.substr(at, close - at);
      at = close;
      continue;
    }
    if (value == values.end()) throw PackError("'" + from.string() + "' asks for @" + name + "@");
    out += text.substr(at, open - at) + value->second;
    at = close + 1;
  }
  return out + text.substr(at);
}

// A UTF-16 constant as a C++ array initialiser: safe for any character.
std::string wide_array(const std::string& text) {
  std::ostringstream out;
  out << '{';
  std::u16string units;
  try {
    units = utf8_to_utf16(text);
  } catch (const std::invalid_argument&) {
    throw PackError("'" + text + "' is not UTF-8");
  }
  // Numbers avoid all questions of quoting and source encoding in the generated file. "A" becomes
  // {0x41, 0}; a character beyond U+FFFF becomes two units, its surrogate pair.
  for (char16_t unit : units) out << "0x" << std::hex << unsigned{unit} << ", ";
  out << "0}";
  return out.str();
}

std::string commas(const std::string& version) {
  std::string out = version;
  for (char& c : out) {
    if (c == '.') c = ',';
  }
  return out;
}

// Keeps ASCII letters, digits and dots, so the name needs no XML escaping: "Foo & Co" and "Bar"
// give "FooCo.Bar".
std::string manifest_name(const std::string& company, const std::string& product) {
  std::string name;
  for (char c : company + "." + product) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.';
    if (plain) name += c;
  }
  return name.empty() ? "Product" : name;
}

// Runs a tool of the toolchain with its arguments (no shell) and fails on a non-zero status.
void run_tool(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  // The pointers lead into command's own strings, which outlive the spawn. The cast is needed only
  // because the interface takes char*; the strings are not modified.
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  // posix_spawnp looks the tool up in PATH and returns its error number directly instead of
  // setting errno.
  int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (error != 0) {
    throw PackError("cannot run " + command[0] + ": " + std::strerror(error) +
                    " (is the MinGW-w64 toolchain installed?)");
  }
  int status = 0;
  // A signal can interrupt the wait before the tool has ended, so EINTR means waiting again.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A tool ended by a signal has no exit status, so it counts as failed too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw PackError(command[0] + " failed while building the launcher");
  }
}

// Empty lines are dropped, so blank lines in the kit's lists do not become file names or
// arguments.
std::vector<std::string> lines_of(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_all(path));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// A scratch folder next to the output, removed whatever happens.
struct WorkDirectory {
  explicit WorkDirectory(const fs::path& output) {
    path = output;
    // The process id keeps two builds that run at once for the same output apart. For
    // "out/app.exe" and process 42 the folder is "out/app.exe.build-42".
    path += ".build-" + std::to_string(getpid());
    // A folder left by an earlier process with the same id would mix old files into this build.
    // create_directories also makes the output's missing parent folders, which the final rename
    // needs.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~WorkDirectory() {
    // The error code overload does not throw on a failed removal; an exception leaving a
    // destructor would end the program.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

}  // namespace

void check_template(const std::string& target_template) {
  if (target_template.empty()) throw PackError("the template is empty");
  bool collecting = false;
  std::string keyword;
  for (char c : target_template) {
    if (c == '{') {
      // A second "{" starts the keyword afresh, so "{AB{TEMP}" is read as {TEMP}. A "}" outside a
      // keyword is passed over.
      collecting = true;
      keyword.clear();
    } else if (c == '}' && collecting) {
      bool known = false;
      for (const char* name : template_keywords) known = known || upper(keyword) == name;
      if (!known) {
        throw PackError("template '" + target_template + "' has the unknown keyword {" + keyword +
                        "}");
      }
      collecting = false;
    } else if (collecting) {
      keyword += c;
    }
  }
  if (collecting) {
    throw PackError("template '" + target_template + "' has an unfinished keyword {" + keyword);
  }
}

void check_version(const std::string& what, const std::string& version) {
  std::istringstream parts(version);
  std::string part;
  int count = 0;
  // getline yields no empty part after a final dot, so "1.2.0.0." would otherwise count as four
  // good parts.
  bool sound = !version.empty() && version.back() != '.';
  while (sound && std::getline(parts, part, '.')) {
    // The limit of five digits is tested before std::stoul runs, so the conversion cannot
    // overflow. 65535 passes and 65536 does not; "1.2.0" fails on the count.
    sound = !part.empty() && part.size() <= 5 &&
            part.find_first_not_of("0123456789") == std::string::npos && std::stoul(part) <= 65535;
    ++count;
  }
  if (!sound || count != 4) {
    throw PackError(what + " '" + version + "' is not four numbers from 0 to 65535 (like 1.2.0.0)");
  }
}

// Lays out the icon format: a 6-byte header, one 16-byte entry per image, then the PNG files
// unchanged and in the same order.
std::string icon_file(const std::vector<std::string>& png_images) {
  if (png_images.empty() || png_images.size() > 255) throw PackError("an icon needs 1 to 255 images");
  std::string header;
  auto put16 = [](std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
  };
  auto put32 = [&](std::string& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
  };
  put16(header, 0);
  put16(header, 1);  // an icon
  put16(header, static_cast<unsigned>(png_images.size()));
  // Image data begins after the header and all entries: with two images the first lies at 6 + 2 *
  // 16 = 38, and the second follows at 38 plus the first one's size.
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(png_images.size());
  std::string data;
  for (const auto& png : png_images) {
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    // 33 bytes are the signature (8) and a complete IHDR chunk (4 length, 4 type, 13 data, 4
    // checksum), so the reads at offsets 16 to 23 below stay inside the string.
    if (png.size() < 33 || png.compare(0, 8, signature, 8) != 0 || png.compare(12, 4, "IHDR") != 0) {
      throw PackError("an icon image is not a PNG file");
    }
    // PNG stores its numbers with the highest byte first, unlike the icon header written by put16
    // and put32.
    auto be32 = [&](size_t at) {
      return uint32_t(static_cast<unsigned char>(png[at])) << 24 |
             uint32_t(static_cast<unsigned char>(png[at + 1])) << 16 |
             uint32_t(static_cast<unsigned char>(png[at + 2])) << 8 |
             uint32_t(static_cast<unsigned char>(png[at + 3]));
    };
    uint32_t width = be32(16), height = be32(20);
    if (width != height || width == 0 || width > 256) {
      throw PackError("icon images must be square, at most 256 pixels (one is " +
                      std::to_string(width) + "x" + std::to_string(height) + ")");
    }
    // The field is a single byte, which is why 256 needs a special value.
    header += static_cast<char>(width == 256 ? 0 : width);  // 256 is written as 0
    header += static_cast<char>(height == 256 ? 0 : height);
    header += '\0';  // no palette
    header += '\0';
    put16(header, 1);   // planes
    put16(header, 32);  // bits per pixel
    put32(header, static_cast<uint32_t>(png.size()));
    put32(header, offset);
    offset += static_cast<uint32_t>(png.size());
    data += png;
  }
  return header + data;
}

std::string rc_string(const std::string& what, const std::string& value) {
  std::string out;
  for (char c : value) {
    // The cast keeps UTF-8 bytes from 0x80 up from being taken for negative, and so for control
    // characters, where char is signed.
    if (static_cast<unsigned char>(c) < 0x20) throw PackError(what + " holds a control character");
    // The extra character goes in front of the original: a"b\c becomes a""b\\c. Without it a quote
    // in a company name would end the string in the script.
    if (c == '"') out += '"';
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

fs::path default_kit(const char* argv0) {
  // A SKORVA_KIT that is set but empty counts as not set.
  if (const char* kit = std::getenv("SKORVA_KIT"); kit != nullptr && *kit != 0) return kit;
  std::error_code error;
  // The link gives the executable's real path even when the tool was found through PATH; argv[0]
  // serves only when the link cannot be read.
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) self = fs::absolute(argv0);
  // <out>/host/packer/skorva-pack beside <out>/win64/kit
  return self.parent_path().parent_path().parent_path() / "win64" / "kit";
}

void build_product(const ProductOptions& options, std::ostream& notes) {
  // These checks come first because later steps rely on them: the versions go into the resource
  // script unescaped, and check_target_names needs a template with known keywords.
  check_version("--version", options.version);
  check_version("--file-version", options.file_version);
  check_version("--product-version", options.product_version);
  check_template(options.target_template);
  check_target_names(options);
  std::string exe_name = options.output.filename().string();
  // The name must be longer than the extension, so "Setup.EXE" becomes "Setup" while a file called
  // just ".exe" keeps its name.
  if (exe_name.size() > 4 && upper(exe_name.substr(exe_name.size() - 4)) == ".EXE") {
    exe_name.resize(exe_name.size() - 4);
  }
  std::map<std::string, std::string> values = {
      {"ICON_FILE", "icon.ico"},
      {"MANIFEST_FILE", "manifest.xml"},
      {"MANIFEST_NAME", manifest_name(options.company, options.product)},
      {"FILE_VERSION_COMMAS", commas(options.file_version)},
      {"PRODUCT_VERSION_COMMAS", commas(options.product_version)},
      {"COMPANY", rc_string("--company", options.company)},
      {"PRODUCT", rc_string("--product", options.product)},
      {"DESCRIPTION", rc_string("--description", options.description)},
      {"FILE_VERSION", options.file_version},
      {"PRODUCT_VERSION", options.product_version},
      {"EXE_NAME", rc_string("the output's name", exe_name)},
  };

  // The sources are listed and the output's place is checked before the scratch folder is made
  // beside the output.
  fs::path output = fs::absolute(options.output);
  std::vector<SourceFile> sources = collect_sources(options.root, options.child, notes);
  refuse_misplaced_output(options.root, sources, output);

  const fs::path& kit = options.kit;
  if (!fs::is_regular_file(kit / "lib" / "libskorva_launcher.a")) {
    throw PackError("no launcher kit at '" + kit.string() +
                    "' (build the win64 preset, or give --kit or SKORVA_KIT)");
  }
  std::vector<std::string> images;
  std::vector<fs::path> icons = options.icons;
  if (icons.empty()) {
    for (const auto& name : lines_of(kit / "icons" / "default.list")) {
      icons.push_back(kit / "icons" / name);
    }
  }
  // Icons are read and checked before any file is written, so a bad image fails before the payload
  // is packed.
  for (const auto& icon : icons) images.push_back(read_all(icon));
  std::string icon = icon_file(images);

  // From here on, leaving the function in any way removes the folder, because the destructor of
  // work runs on exceptions as well.
  WorkDirectory work(output);
  const fs::path& dir = work.path;
  write_payload(sources, dir / "payload.bin", options.level);
  write_all(dir / "icon.ico", icon);
  write_all(dir / "manifest.xml", fill(read_all(kit / "manifest.xml.in"), values, "manifest.xml.in"));
  write_all(dir / "resources.rc", fill(read_all(kit / "resources.rc.in"), values, "resources.rc.in"));
  write_all(dir / "product.cpp",
            "// The constants of one product, written by skorva-pack build.\n"
            "#include \"launcher/product.h\"\n\n"
            "extern \"C\" const unsigned char skorva_attached_payload[];\n"
            "extern \"C\" const unsigned long long skorva_attached_payload_size;\n\n"
            "namespace {\n"
            "const char16_t target_template[] = " + wide_array(options.target_template) + ";\n"
            "const char16_t company[] = " + wide_array(options.company) + ";\n"
            "const char16_t product[] = " + wide_array(options.product) + ";\n"
            "const char16_t version[] = " + wide_array(options.version) + ";\n"
            "const char16_t file_version[] = " + wide_array(options.file_version) + ";\n"
            "const char16_t product_version[] = " + wide_array(options.product_version) + ";\n"
            "}  // namespace\n\n"
            "const ProductParameters& product_parameters() {\n"
            "  static const ProductParameters parameters = {\n"
            "      target_template, company, product, version, file_version, product_version,\n"
            "      skorva_attached_payload, skorva_attached_payload_size};\n"
            "  return parameters;\n"
            "}\n");
  // The payload gets a section of its own, so that `skorva-pack list` finds it in the image:
  // its length comes first, then its bytes.
  write_all(dir / "payload.S",
            "    .section .skorva,\"dr\"\n"
            "    .balign 16\n"
            "    .globl skorva_attached_payload_size\n"
            "skorva_attached_payload_size:\n"
            "    .quad skorva_attached_payload_end - skorva_attached_payload\n"
            "    .globl skorva_attached_payload\n"
            "skorva_attached_payload:\n"
            "    .incbin \"payload.bin\"\n"
            "skorva_attached_payload_end:\n");

  std::vector<std::string> tools = lines_of(kit / "toolchain.txt");  // c++ compiler, windres
  // The first line that is not empty is the compiler, the second windres; later lines are not
  // used.
  if (tools.size() < 2) throw PackError("the kit's toolchain.txt names no compiler");
  const std::string& compiler = tools[0];
  const std::string& windres = tools[1];
  // Tools get full paths because they run in the caller's current directory. The -I options below
  // let windres find icon.ico and manifest.xml, and the assembler payload.bin, which are named
  // without a folder.
  std::string d = dir.string() + "/";
  run_tool({windres, "-O", "coff", "-I", dir.string(), "-i", d + "resources.rc", "-o",
            d + "resources.o"});
  run_tool({compiler, "-c", "-O2", "-I", (kit / "include").string(), d + "product.cpp", "-o",
            d + "product.o"});
  run_tool({compiler, "-c", "-I", dir.string(), "-Wa,-I" + dir.string(), d + "payload.S", "-o",
            d + "payload.o"});
  // The linker resolves symbols from left to right, so the objects come before the launcher
  // library, and that before the libraries it draws on.
  std::vector<std::string> link = {compiler, d + "product.o", d + "payload.o", d + "resources.o",
                                   "-L" + (kit / "lib").string(), "-lskorva_launcher", "-lzstd",
                                   "-lz", "-lshell32"};
  for (const auto& option : lines_of(kit / "link-options.txt")) link.push_back(option);
  link.push_back("-o");
  link.push_back(d + "launcher.exe");
  run_tool(link);
  // The scratch folder lies beside the output, so this is a rename within one directory and not a
  // copy. The output appears only once linking has succeeded.
  fs::rename(dir / "launcher.exe", output);
}

}  // namespace packer
