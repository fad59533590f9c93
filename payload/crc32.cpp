// The CRC-32 of written and tested bytes. Portable core: the wide fold is x86-64 code chosen at run
// time, and everything else is libdeflate's.
#include "payload/crc32.h"

#include <libdeflate.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// Below this a call goes to libdeflate whole: the fold's set-up and reduction would cost more.
constexpr size_t wide_least_bytes = 256;

#if defined(__x86_64__)

// The fold's constants: x^n mod P for the CRC-32 polynomial P, bit-reflected and shifted left by
// one, as carry-less multiplication of reflected operands needs them. Eight lanes of 128 bits
// advance by 1024 bits at each step (x^992 for a lane's high half, x^1056 for its low half), and
// are then folded into one by 128 bits at a time (x^96, x^160).
constexpr long long x992 = 0x14a7fe880, x1056 = 0x1e88ef372;
constexpr long long x96 = 0xccaa009e, x160 = 0x1751997d0, x64 = 0x163cd6124;
// Barrett reduction: floor(x^64 / P) and P, both reflected.
constexpr long long barrett_quotient = 0x1f7011641, barrett_polynomial = 0x1db710641;

__attribute__((target("pclmul,sse2"))) __m128i fold_128(__m128i lane, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00),
                       _mm_clmulepi64_si128(lane, constants, 0x11));
}

// Eight lanes, in the order of the bytes they cover, down to the 32-bit CRC.
__attribute__((target("pclmul,sse2"))) uint32_t reduce_lanes(const __m128i* lanes) {
  const __m128i by_128 = _mm_set_epi64x(x96, x160);
  __m128i a = lanes[0];
  for (int i = 1; i < 8; ++i) a = _mm_xor_si128(fold_128(a, by_128), lanes[i]);
  const __m128i low_32 = _mm_set_epi32(0, 0, 0, -1);
  // 128 bits to 64, then to 32 and the Barrett reduction to the remainder.
  a = _mm_xor_si128(_mm_clmulepi64_si128(a, by_128, 0x10), _mm_srli_si128(a, 8));
  __m128i high = _mm_srli_si128(a, 4);
  a = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(a, low_32), _mm_set_epi64x(0, x64), 0x00),
                    high);
  const __m128i barrett = _mm_set_epi64x(barrett_quotient, barrett_polynomial);
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(a, low_32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low_32), barrett, 0x00);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(_mm_xor_si128(a, t), 4)));
}

__attribute__((target("vpclmulqdq,avx2,pclmul"))) uint32_t fold_wide(uint32_t crc,
                                                                     const unsigned char* bytes,
                                                                     size_t blocks) {
  const __m256i by_1024 = _mm256_set_epi64x(x992, x1056, x992, x1056);
  __m256i lanes[4];
  for (int i = 0; i < 4; ++i) {
    lanes[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * i));
  }
  const __m256i start = _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, static_cast<int>(~crc));
  lanes[0] = _mm256_xor_si256(lanes[0], start);
  for (size_t block = 1; block < blocks; ++block) {
    bytes += 128;
    for (int i = 0; i < 4; ++i) {
      __m256i folded = _mm256_xor_si256(_mm256_clmulepi64_epi128(lanes[i], by_1024, 0x00),
                                        _mm256_clmulepi64_epi128(lanes[i], by_1024, 0x11));
      lanes[i] = _mm256_xor_si256(
          folded, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * i)));
    }
  }
  __m128i halves[8];
  for (int i = 0; i < 4; ++i) {
    halves[2 * i] = _mm256_castsi256_si128(lanes[i]);
    halves[2 * i + 1] = _mm256_extracti128_si256(lanes[i], 1);
  }
  return ~reduce_lanes(halves);
}

bool processor_folds_wide() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool pclmul = c & (1u << 1), osxsave = c & (1u << 27), avx = c & (1u << 28);
  if (!pclmul || !osxsave || !avx) return false;
  // The system must save the 256-bit registers across switches.
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  if ((low & 6) != 6) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  const bool avx2 = b & (1u << 5), vpclmulqdq = c & (1u << 10);
  return avx2 && vpclmulqdq;
}

#else

bool processor_folds_wide() { return false; }
uint32_t fold_wide(uint32_t crc, const unsigned char*, size_t) { return crc; }

#endif

int wide_state = -1;  // not asked yet

}  // namespace

bool crc32_folds_wide() {
  if (wide_state < 0) wide_state = processor_folds_wide() ? 1 : 0;
  return wide_state == 1;
}

uint32_t crc32_fold_wide(uint32_t crc, const unsigned char* bytes, size_t blocks) {
  return fold_wide(crc, bytes, blocks);
}

uint32_t crc32_update(uint32_t crc, const unsigned char* bytes, size_t size) {
  if (size >= wide_least_bytes && crc32_folds_wide()) {
    const size_t blocks = size / 128;
    crc = fold_wide(crc, bytes, blocks);
    bytes += blocks * 128;
    size -= blocks * 128;
  }
  return libdeflate_crc32(crc, bytes, size);
}
