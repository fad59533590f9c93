/*
 * Decides from a few header bytes, or from a name, whether something can be started as a program.
 * program_file_problem reads the DOS header, follows the offset stored in it to the PE header and
 * hands both pieces to program_image_problem, which touches no file and answers with a reason or
 * an empty string. A file too short for a piece gives a shorter string, which the size checks turn
 * into a reason; a failed open throws PackError instead.
 */
#include "packer/image/program_image.h"

#include <cstdint>
#include <fstream>

#include "common/batch_file.h"
#include "common/little_endian.h"
#include "packer/host/host.h"
#include "packer/host/pack_error.h"
#include "packer/image/pe_image.h"

namespace packer {

namespace {

// "PE\0\0", the file header and the optional header's magic: all that the checks read.
constexpr size_t pe_header_size = pe::signature_size + pe::file_header_size + 2;
constexpr size_t size_of_optional_header_offset = pe::signature_size + pe::file_optional_size;
constexpr size_t characteristics_offset = pe::signature_size + pe::file_characteristics;
constexpr size_t magic_offset = pe::signature_size + pe::file_header_size;

uint32_t little_endian(std::string_view bytes, size_t offset, int count) {
  return static_cast<uint32_t>(
      read_le(reinterpret_cast<const unsigned char*>(bytes.data() + offset), count));
}

// Up to `count` bytes at `offset`: fewer where the file ends sooner.
std::string read_at(std::ifstream& in, uint64_t offset, size_t count) {
  std::string bytes(count, '\0');
  // A short read leaves the fail bit set, and seekg does nothing while it is set, so the state is
  // cleared before each seek.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

}  // namespace

std::string program_image_problem(std::string_view dos_header, std::string_view pe_header) {
  if (dos_header.size() < pe::dos_header_size ||
      !looks_like_executable(reinterpret_cast<const unsigned char*>(dos_header.data()),
                             dos_header.size())) {
    return "it is not a Windows program (no executable header)";
  }
  // The size test comes first: the fixed offsets read below lie within these bytes.
  if (pe_header.size() < pe_header_size ||
      pe_header.substr(0, 4) != std::string_view("PE\0\0", 4)) {
    return "it is not a Windows program (no PE header)";
  }
  uint32_t optional_size = little_endian(pe_header, size_of_optional_header_offset, 2);
  uint32_t magic = little_endian(pe_header, magic_offset, 2);
  // The magic is the optional header's first field, so with a size below 2 those bytes belong to
  // something else.
  if (optional_size < 2 || (magic != pe::magic_pe32 && magic != pe::magic_pe32_plus)) {
    return "it is not a Windows program image (no image header)";
  }
  uint32_t characteristics = little_endian(pe_header, characteristics_offset, 2);
  // Tested before the executable flag because a DLL normally carries that flag too.
  if ((characteristics & pe::characteristic_dll) != 0) return "it is a DLL, not a program";
  if ((characteristics & pe::characteristic_executable) == 0) {
    return "it is not a Windows program (its image is not marked executable)";
  }
  return "";
}

std::string program_name_problem(std::string_view name) {
  if (is_batch_file_name(name.data(), name.size())) {
    return "it is a batch file, which the system starts through its command interpreter, not as "
           "a program";
  }
  return "";
}

std::string program_file_problem(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PackError("cannot open '" + host::utf8(path) + "'");
  std::string dos_header = read_at(in, 0, pe::dos_header_size);
  std::string pe_header;
  if (dos_header.size() == pe::dos_header_size) {
    pe_header = read_at(in, little_endian(dos_header, pe::signature_pointer, 4), pe_header_size);
  }
  return program_image_problem(dos_header, pe_header);
}

}  // namespace packer
