/*
 * Keeps one product for the whole test process, which tests edit in place or through the setters
 * and put back from constant defaults. The payload and the index are held as bare pointers, while
 * the fixed arguments are copied into storage kept here.
 */
#include "support/test_product.h"

namespace {
const ProductParameters defaults = {
    u"{CACHE_DIR}\\Brindlemoor\\Quillfeather\\1.20", u"Brindlemoor", u"Brindlemoor Quillfeather",
    u"1.20.0.0", u"1.20.0.0", u"1.20.0.0", nullptr, 0, nullptr, 0, nullptr, 0};
ProductParameters current = defaults;
std::u16string fixed_argument_texts;
}  // namespace

ProductParameters& test_product() { return current; }

void use_payload(const std::string& bytes) {
  current.payload = reinterpret_cast<const unsigned char*>(bytes.data());
  current.payload_size = bytes.size();
}

void use_fixed_arguments(const std::vector<std::u16string>& arguments) {
  fixed_argument_texts.clear();
  for (const auto& argument : arguments) {
    fixed_argument_texts += argument;
    fixed_argument_texts += u'\0';
  }
  // Taken after the last append, because growth may move the text. The arguments "a" and "bc" are
  // stored as a, 0, b, c, 0 with a count of 2.
  current.fixed_arguments = fixed_argument_texts.data();
  current.fixed_argument_count = static_cast<uint32_t>(arguments.size());
}

void use_entry_index(const std::string& bytes) {
  current.entry_index = reinterpret_cast<const unsigned char*>(bytes.data());
  current.entry_index_size = bytes.size();
}

void reset_test_product() { current = defaults; }
