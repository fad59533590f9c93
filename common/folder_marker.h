// The file that marks a target directory as a product's own, shared by the launcher, which writes
// it with the tree and removes only folders that carry its product's mark, and by
// `skorva-pack extract`, which writes it as the launcher would. Portable, header only.
//
// Its name starts with ".skorva-", which no payload entry may have. It holds the owner line,
// "skorva-owner " and 16 lowercase hexadecimal digits of a hash of the company and the product
// (not the version: every version of a product owns its folders), then CR LF; an empty one marks
// nothing and only serves the launchers that use the folder as their lock.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr char16_t folder_file_name[] = u".skorva-folder";
inline constexpr size_t folder_owner_line_length = 13 + 16 + 2;

inline uint64_t add_to_owner_hash(uint64_t hash, char16_t unit) {
  hash = (hash ^ (unit & 0xFF)) * 0x100000001b3ULL;
  return (hash ^ (unit >> 8)) * 0x100000001b3ULL;
}

// FNV-1a over the UTF-16LE bytes of the company, a zero unit and the product.
inline uint64_t folder_owner_hash(const char16_t* company, size_t company_length,
                                  const char16_t* product, size_t product_length) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (size_t i = 0; i < company_length; ++i) hash = add_to_owner_hash(hash, company[i]);
  hash = add_to_owner_hash(hash, 0);
  for (size_t i = 0; i < product_length; ++i) hash = add_to_owner_hash(hash, product[i]);
  return hash;
}

// The owner line's bytes, without a terminator.
inline void folder_owner_line(uint64_t hash, char (&line)[folder_owner_line_length]) {
  const char prefix[] = "skorva-owner ";
  size_t at = 0;
  for (; prefix[at] != 0; ++at) line[at] = prefix[at];
  for (int shift = 60; shift >= 0; shift -= 4) {
    line[at++] = "0123456789abcdef"[(hash >> shift) & 0xF];
  }
  line[at++] = '\r';
  line[at] = '\n';
}
