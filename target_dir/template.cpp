// Path template expansion: "{KEYWORD}" markers replaced by values known only on the user's machine.
//
// The output is written in place into the caller's buffer and stays terminated after every step.
// Literal characters that do not fit make the expansion fail; keyword values that do not fit end
// the process through the bound rule of the WideBuffer operations, except the two that the
// system's own calls fit to the room: {TEMP} is then left out, and the program path of {PROGRAM},
// {PROGRAM_BASE} and {PROGRAM_DIR} is cut.
#include "target_dir/template.h"

#include <cstdlib>

#include "common/decimal.h"
#include "common/environment.h"
#include "common/own_process.h"
#include "common/product.h"
#include "common/variables.h"
#include "common/wide_buffer.h"
#include "platform/output.h"
#include "platform/system.h"
#include "platform/text.h"
#include "target_dir/keywords.h"

namespace {

constexpr uint32_t folder_capacity = 260;

// The output under construction: the caller's buffer and its capacity.
struct Output {
  char16_t* text;
  uint64_t capacity;

  size_t length() const { return wide_length(text); }
  // Units from the current end to the end of the buffer, the terminator's unit included.
  uint64_t room() const { return capacity - length(); }
  void append(const char16_t* value) { wide_append(text, static_cast<size_t>(capacity), value); }
};

// The platform calls take the room as a 32-bit count.
uint32_t room_for_platform(uint64_t room) {
  return room > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(room);
}

// After a system call has written at the end of the output, the last unit of the buffer is made a
// terminator, so that finding the new end never reads past the buffer whatever the call left there.
void bound_after_platform_write(Output& out) { out.text[out.capacity - 1] = 0; }

void drop_trailing_backslashes(Output& out) {
  size_t length = out.length();
  while (length > 0 && out.text[length - 1] == u'\\') out.text[--length] = 0;
}

// The running executable's full path at the end of the output, cut to the room left, as the
// system cuts a path too long for its buffer. *start receives the position where it begins; false
// when the path cannot be obtained.
bool insert_program(Output& out, size_t* start) {
  *start = out.length();
  const char16_t* path = own_module_path();
  if (path == nullptr) return false;
  size_t end = *start;
  for (; *path != 0 && end + 1 < out.capacity; ++path) out.text[end++] = *path;
  out.text[end] = 0;
  return true;
}

void cut_exe_suffix(Output& out, size_t start) {
  size_t length = out.length();
  if (length - start <= 3) return;
  if (matches_ignoring_ascii_case(out.text + length - 4, 4, ".EXE")) out.text[length - 4] = 0;
}

void cut_at_last_backslash(Output& out, size_t start) {
  for (size_t i = out.length(); i > start; --i) {
    if (out.text[i - 1] == u'\\') {
      out.text[i - 1] = 0;
      return;
    }
  }
}

bool insert_folder(Output& out, platform::Folder folder) {
  char16_t path[folder_capacity];
  path[0] = 0;
  if (!platform::folder_path(folder, path)) return false;
  path[folder_capacity - 1] = 0;
  out.append(path);
  return true;
}

void insert_pid(Output& out) {
  char16_t* parent = env_read(variables::parent);
  if (parent == nullptr) {
    append_process_id(out.text, static_cast<size_t>(out.capacity));
    return;
  }
  for (const char16_t* unit = parent; *unit != 0; ++unit) {
    if (!platform::is_wide_digit(*unit)) platform::abort_process();
  }
  out.append(parent);
  std::free(parent);
}

// Inserts the variable's value when it is set; tells whether it was.
bool insert_published(Output& out, const char* variable) {
  char16_t* value = env_read(variable);
  if (value == nullptr) return false;
  out.append(value);
  std::free(value);
  return true;
}

// Publishes a value made here, so that later expansions and the child see the same one. A write
// that fails changes nothing for this expansion.
void publish_and_insert(Output& out, const char* variable, const char16_t* value) {
  env_write(variable, value);
  out.append(value);
}

void insert_random(Output& out) {
  if (insert_published(out, variables::random)) return;
  int64_t counter = platform::performance_counter();
  uint32_t seed = random_seed(counter, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&counter)),
                              platform::current_process_id());
  char16_t value[random_value_length + 1];
  random_value_from_seed(seed, value);
  publish_and_insert(out, variables::random, value);
}

void insert_time_us(Output& out) {
  if (insert_published(out, variables::time_us)) return;
  int64_t time = platform::system_time_as_filetime();
  char digits[128];
  format_decimal(digits, sizeof digits, (time / 10) % 1000000, 6);
  WideBuffer<128> value;
  value.text[0] = 0;
  wide_append_narrow(value, digits);
  publish_and_insert(out, variables::time_us, value.text);
}

void insert_time(Output& out) {
  if (insert_published(out, variables::start_time)) return;
  int64_t time = platform::system_time_as_filetime();
  char digits[1024];
  format_decimal(digits, sizeof digits, time);
  WideBuffer<1024> value;
  value.text[0] = 0;
  wide_append_narrow(value, digits);
  publish_and_insert(out, variables::start_time, value.text);
}

// The value of {ENV:NAME}: a folder that a machine's policy sets. Unset or empty, it names no
// folder and the template is skipped. Its trailing backslashes go as those of the system's folders
// do, so "D:\Cache\" followed by "\{VERSION}" gives no doubled one.
bool insert_environment_variable(Output& out, const char16_t* name, size_t length) {
  char16_t variable[longest_template_keyword + 1];
  for (size_t i = 0; i < length; ++i) variable[i] = name[i];
  variable[length] = 0;
  char16_t* value = env_read_wide(variable);
  if (value == nullptr) return false;
  out.append(value);
  std::free(value);
  drop_trailing_backslashes(out);
  return true;
}

// Inserts the value of the keyword that the piece names at the end of the output; false when it
// names none or the value cannot be obtained. *skipped tells that the value was that of an unset
// or empty {ENV:NAME}.
bool insert_keyword(Output& out, const TemplatePiece<char16_t>& piece,
                    const ProductParameters& product, bool* skipped) {
  size_t start = 0;
  const TemplateKeyword keyword = find_template_keyword(piece.text, piece.length);
  switch (keyword) {
    case TemplateKeyword::temp: {
      size_t end = out.length();
      platform::temp_path(room_for_platform(out.room()), out.text + end);
      bound_after_platform_write(out);
      drop_trailing_backslashes(out);
      return true;
    }
    case TemplateKeyword::program:
      return insert_program(out, &start);
    case TemplateKeyword::program_base:
      if (!insert_program(out, &start)) return false;
      cut_exe_suffix(out, start);
      return true;
    case TemplateKeyword::program_dir:
      if (!insert_program(out, &start)) return false;
      cut_at_last_backslash(out, start);
      return true;
    case TemplateKeyword::pid:
      insert_pid(out);
      return true;
    case TemplateKeyword::home:
    case TemplateKeyword::cache_dir:
      if (!insert_folder(out, keyword == TemplateKeyword::home ? platform::Folder::profile
                                                       : platform::Folder::local_app_data)) {
        return false;
      }
      drop_trailing_backslashes(out);
      return true;
    case TemplateKeyword::company:
      out.append(product.company);
      return true;
    case TemplateKeyword::product:
      out.append(product.product);
      return true;
    case TemplateKeyword::version:
      out.append(product.version);
      return true;
    case TemplateKeyword::file_version:
      out.append(product.file_version);
      return true;
    case TemplateKeyword::product_version:
      out.append(product.product_version);
      return true;
    case TemplateKeyword::random:
      insert_random(out);
      return true;
    case TemplateKeyword::time_us:
      insert_time_us(out);
      return true;
    case TemplateKeyword::time:
      insert_time(out);
      return true;
    case TemplateKeyword::environment:
      // The name has been checked: letters, digits and '_', short enough for the keyword limit.
      *skipped = !insert_environment_variable(out, piece.text + environment_keyword_prefix_length,
                                              piece.length - environment_keyword_prefix_length);
      return !*skipped;
    case TemplateKeyword::none:
      break;
  }
  return false;
}

}  // namespace

uint32_t random_seed(int64_t counter, uint64_t address, uint32_t process_id) {
  auto count = static_cast<uint64_t>(counter);
  uint32_t seed = static_cast<uint32_t>(count) ^ static_cast<uint32_t>(count >> 32) ^
                  static_cast<uint32_t>(address) ^ static_cast<uint32_t>(address >> 32) ^
                  process_id;
  return seed == 0 ? 1 : seed;
}

void random_value_from_seed(uint32_t seed, char16_t (&value)[random_value_length + 1]) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  uint8_t bytes[8];
  uint32_t x = seed;
  for (uint8_t& byte : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<uint8_t>(x);
  }
  size_t out = 0;
  for (size_t i = 0; i < 6; i += 3) {
    uint32_t group = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    value[out++] = static_cast<char16_t>(alphabet[(group >> 18) & 63]);
    value[out++] = static_cast<char16_t>(alphabet[(group >> 12) & 63]);
    value[out++] = static_cast<char16_t>(alphabet[(group >> 6) & 63]);
    value[out++] = static_cast<char16_t>(alphabet[group & 63]);
  }
  // The last two bytes give 16 bits: three characters, the last carrying 4 bits shifted left by 2.
  uint32_t tail = (uint32_t{bytes[6]} << 8) | bytes[7];
  value[out++] = static_cast<char16_t>(alphabet[(tail >> 10) & 63]);
  value[out++] = static_cast<char16_t>(alphabet[(tail >> 4) & 63]);
  value[out++] = static_cast<char16_t>(alphabet[(tail << 2) & 63]);
  value[out] = 0;
}

bool expand_template(char16_t* dest, const char16_t* spec, uint64_t capacity,
                     const ProductParameters& product) {
  return expand_template_telling_skip(dest, spec, capacity, product) == Expansion::expanded;
}

Expansion expand_template_telling_skip(char16_t* dest, const char16_t* spec, uint64_t capacity,
                                       const ProductParameters& product) {
  // Without a single unit there is not even room for the terminator.
  if (capacity == 0) return Expansion::failed;
  Output out{dest, capacity};
  dest[0] = 0;

  size_t length = 0;  // of the output, kept in step with it so that literals cost no scan
  const char16_t* next = spec;
  const char16_t* const end = spec + wide_length(spec);
  for (;;) {
    TemplatePiece<char16_t> piece = next_template_piece(next, end);
    switch (piece.kind) {
      case TemplatePieceKind::literal:
        for (size_t i = 0; i < piece.length; ++i) {
          // The character and the terminator after it.
          if (capacity - length < 2) return Expansion::failed;
          dest[length++] = piece.text[i];
          dest[length] = 0;
        }
        break;
      case TemplatePieceKind::keyword: {
        bool skipped = false;
        if (!insert_keyword(out, piece, product, &skipped)) {
          return skipped ? Expansion::skipped : Expansion::failed;
        }
        length = out.length();
        break;
      }
      case TemplatePieceKind::unfinished:  // dropped
      case TemplatePieceKind::end:
        return Expansion::expanded;
    }
  }
}

bool normalize_target_directory(PathBuffer& directory) {
  constexpr uint32_t capacity = PathBuffer::capacity;
  char16_t full[capacity];
  full[0] = 0;
  uint32_t length = platform::full_path_name(directory.text, capacity, full);
  if (length == 0 || length >= capacity) return false;
  wide_copy(directory, full);
  return true;
}
