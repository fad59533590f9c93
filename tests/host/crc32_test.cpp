// The launcher's CRC-32 against libdeflate's over every length, alignment and running value that
// the wide fold treats apart: below its least, around whole 128-byte blocks, and long runs.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <random>
#include <string>
#include <vector>

#include "payload/crc32.h"

namespace {

std::vector<unsigned char> random_bytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes(size);
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

TEST(Crc32, EveryLengthAndAlignmentGivesLibdeflatesChecksum) {
  const std::vector<unsigned char> bytes = random_bytes(300000, 1);
  std::mt19937 random(2);
  std::vector<size_t> sizes = {0, 1, 127, 128, 255, 256, 257, 383, 384, 1023, 1024, 1025, 131072,
                               131072 + 17, 299000};
  for (int i = 0; i < 300; ++i) sizes.push_back(random() % 5000);
  for (size_t size : sizes) {
    for (size_t at : {0, 1, 15, 31, 63}) {
      const uint32_t start = random();
      SCOPED_TRACE(std::to_string(size) + " bytes at " + std::to_string(at));
      ASSERT_EQ(crc32_update(start, bytes.data() + at, size),
                libdeflate_crc32(start, bytes.data() + at, size));
    }
  }
}

// A checksum taken in pieces, as spans of decoded bytes or reads give them, is the checksum of
// the whole.
TEST(Crc32, PiecesOfAnySizeGiveTheChecksumOfTheWhole) {
  const std::vector<unsigned char> bytes = random_bytes(200000, 3);
  const uint32_t whole = libdeflate_crc32(0, bytes.data(), bytes.size());
  std::mt19937 random(4);
  for (int round = 0; round < 20; ++round) {
    uint32_t crc = 0;
    for (size_t at = 0; at < bytes.size();) {
      size_t piece = std::min<size_t>(bytes.size() - at, 1 + random() % 40000);
      crc = crc32_update(crc, bytes.data() + at, piece);
      at += piece;
    }
    EXPECT_EQ(crc, whole) << round;
  }
}

// The wide fold itself, where this processor has it (the test above may take libdeflate's path
// on another one).
TEST(Crc32, TheWideFoldAloneGivesLibdeflatesChecksum) {
  if (!crc32_folds_wide()) GTEST_SKIP() << "this processor has no 256-bit carry-less multiply";
  const std::vector<unsigned char> bytes = random_bytes(128 * 1000 + 64, 5);
  for (size_t blocks : {2, 3, 8, 9, 1000}) {
    for (size_t at : {0, 5, 64}) {
      for (uint32_t start : {0u, 0xffffffffu, 0x12345678u}) {
        EXPECT_EQ(crc32_fold_wide(start, bytes.data() + at, blocks),
                  libdeflate_crc32(start, bytes.data() + at, blocks * 128))
            << blocks << " blocks at " << at;
      }
    }
  }
}

}  // namespace
