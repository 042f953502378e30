/*
 * Folds a run of bytes into the CRC-32 register by carry-less multiplication, on 128-bit vectors
 * or, where the processor has them, 256-bit ones. Each public entry hands fold_with an aligned
 * kernel and that kernel's shortest run. fold_with takes the unaligned head and the tail short of
 * a vector through the portable tables and gives the kernel the aligned body in whole 16-byte
 * vectors. A kernel keeps four remainders a stride apart, merges them in stream order, folds in
 * the vectors left over, and reduce turns the last 128 bits into the 32-bit register.
 */
#include "codec/crc32_clmul.h"

#if TOVRIN_CRC32_CLMUL

#include <immintrin.h>

#include "codec/processor_features.h"

// The target attributes let only these functions use the instructions, so each caller must first
// check crc32_clmul_usable or crc32_clmul_wide_usable.
#define CRC32_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))
#define CRC32_WIDE_TARGET __attribute__((target("pclmul,sse4.1,avx2,vpclmulqdq")))

namespace {

constexpr size_t VECTOR = 16;
constexpr size_t STRIDE = 4 * VECTOR;
constexpr size_t WIDE_VECTOR = 32;
constexpr size_t WIDE_STRIDE = 4 * WIDE_VECTOR;

// Moves a 128-bit remainder on by the distance its two multipliers stand for.
CRC32_CLMUL_TARGET inline __m128i carry(__m128i x, __m128i multipliers, __m128i next) {
  // Selector 0x00 multiplies the two low halves, 0x11 the two high halves; their XOR is the
  // remainder moved on, and XOR-ing `next` adds the vector found there.
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(x, multipliers, 0x00), _mm_clmulepi64_si128(x, multipliers, 0x11)), next);
}

// The register is x * x^32 mod P. The low half, times x^95, joins the high
// half in 96 bits; their low 32, times x^63, join the rest in 64; Barrett
// reduction takes those to 32.
CRC32_CLMUL_TARGET inline uint32_t reduce(__m128i x) {
  const __m128i low32 = _mm_cvtsi32_si128(-1);
  const __m128i barrett = _mm_set_epi64x(CRC32_BARRETT_POLYNOMIAL, CRC32_BARRETT_QUOTIENT);
  x = _mm_xor_si128(_mm_clmulepi64_si128(x, _mm_cvtsi32_si128(static_cast<int>(CRC32_X95)), 0x00),
                    _mm_srli_si128(x, 8));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), _mm_cvtsi32_si128(static_cast<int>(CRC32_X63)), 0x00),
                    _mm_srli_si128(x, 4));
  // The quotient is the low 32 bits times floor(x^64 / P), kept to 32 bits; selector 0x10 then
  // multiplies it by P, the high half of `barrett`.
  const __m128i quotient = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x00), low32);
  x = _mm_xor_si128(x, _mm_clmulepi64_si128(quotient, barrett, 0x10));
  // After the Barrett step the register sits in the second 32-bit lane.
  return static_cast<uint32_t>(_mm_extract_epi32(x, 1));
}

// `data` is 16-byte aligned, `length` a multiple of 16 and at least STRIDE.
CRC32_CLMUL_TARGET uint32_t fold_aligned(uint32_t crc, const uint8_t* data, size_t length) {
  // by_stride moves a remainder 512 bits, four vectors on; by_vector moves it 128 bits, one
  // vector.
  const __m128i by_stride = _mm_set_epi64x(CRC32_X479, CRC32_X543);
  const __m128i by_vector = _mm_set_epi64x(CRC32_X95, CRC32_X159);
  const __m128i* p = reinterpret_cast<const __m128i*>(data);
  const __m128i* const end = p + length / VECTOR;

  // Four remainders a vector apart hide the multiplier's latency.
  __m128i x0 = _mm_xor_si128(_mm_load_si128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = _mm_load_si128(p + 1);
  __m128i x2 = _mm_load_si128(p + 2);
  __m128i x3 = _mm_load_si128(p + 3);
  // Runs while four whole vectors remain: for length 96, end - p is 2 after the first four, so the
  // loop is skipped and the loop at 323 folds the last two.
  for (p += 4; end - p >= 4; p += 4) {
    x0 = carry(x0, by_stride, _mm_load_si128(p));
    x1 = carry(x1, by_stride, _mm_load_si128(p + 1));
    x2 = carry(x2, by_stride, _mm_load_si128(p + 2));
    x3 = carry(x3, by_stride, _mm_load_si128(p + 3));
  }
  // Each merge moves the earlier remainder one vector on and adds the next, keeping stream order.
  __m128i x = carry(carry(carry(x0, by_vector, x1), by_vector, x2), by_vector, x3);
  for (; p < end; ++p) x = carry(x, by_vector, _mm_load_si128(p));
  return reduce(x);
}

CRC32_WIDE_TARGET inline __m256i carry_wide(__m256i x, __m256i multipliers, __m256i next) {
  return _mm256_xor_si256(
      _mm256_xor_si256(_mm256_clmulepi64_epi128(x, multipliers, 0x00), _mm256_clmulepi64_epi128(x, multipliers, 0x11)),
      next);
}

// The same two vectors at a time. `data` is 32-byte aligned, `length` a
// multiple of 16 and at least WIDE_STRIDE.
CRC32_WIDE_TARGET uint32_t fold_aligned_wide(uint32_t crc, const uint8_t* data, size_t length) {
  // Here a stride is 128 bytes, so each 128-bit lane moves 1024 bits; by_wide_vector moves 256
  // bits.
  const __m256i by_stride = _mm256_set_epi64x(CRC32_X991, CRC32_X1055, CRC32_X991, CRC32_X1055);
  const __m256i by_wide_vector = _mm256_set_epi64x(CRC32_X223, CRC32_X287, CRC32_X223, CRC32_X287);
  const __m128i by_vector = _mm_set_epi64x(CRC32_X95, CRC32_X159);
  const __m256i* p = reinterpret_cast<const __m256i*>(data);
  const __m256i* const end = p + length / WIDE_VECTOR;

  __m256i y0 = _mm256_xor_si256(_mm256_load_si256(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m256i y1 = _mm256_load_si256(p + 1);
  __m256i y2 = _mm256_load_si256(p + 2);
  __m256i y3 = _mm256_load_si256(p + 3);
  for (p += 4; end - p >= 4; p += 4) {
    y0 = carry_wide(y0, by_stride, _mm256_load_si256(p));
    y1 = carry_wide(y1, by_stride, _mm256_load_si256(p + 1));
    y2 = carry_wide(y2, by_stride, _mm256_load_si256(p + 2));
    y3 = carry_wide(y3, by_stride, _mm256_load_si256(p + 3));
  }
  __m256i y = carry_wide(carry_wide(carry_wide(y0, by_wide_vector, y1), by_wide_vector, y2), by_wide_vector, y3);
  for (; p < end; ++p) y = carry_wide(y, by_wide_vector, _mm256_load_si256(p));
  // The two lanes are joined: the low one moved 128 bits, the high one added.
  __m128i x = carry(_mm256_castsi256_si128(y), by_vector, _mm256_extracti128_si256(y, 1));
  // The length is a multiple of 16, so at most one 16-byte vector lies past the last 32-byte one:
  // for length 144, end is p + 4 and 16 bytes remain at p.
  if (length % WIDE_VECTOR) x = carry(x, by_vector, _mm_load_si128(reinterpret_cast<const __m128i*>(p)));
  return reduce(x);
}

// The unaligned head and the tail short of a vector go through the tables.
uint32_t fold_with(uint32_t (*fold)(uint32_t, const uint8_t*, size_t), size_t alignment, size_t shortest,
                   const Crc32Table& table, uint32_t crc, const uint8_t* data, size_t length) {
  // Bytes up to the next boundary: an address ending in 9 with alignment 16 gives 7.
  const size_t head = (0 - reinterpret_cast<uintptr_t>(data)) & (alignment - 1);
  // The test guarantees the body handed on is at least `shortest`, since `shortest` is a multiple
  // of 16.
  if (length < head + shortest) return crc32_fold_portable(table, crc, data, length);
  crc = crc32_fold_portable(table, crc, data, head);
  const size_t body = (length - head) & ~(VECTOR - 1);
  crc = fold(crc, data + head, body);
  return crc32_fold_portable(table, crc, data + head + body, length - head - body);
}

}  // namespace

bool crc32_clmul_usable() { return processor_features() & PROCESSOR_CLMUL; }

bool crc32_clmul_wide_usable() { return processor_features() & PROCESSOR_CLMUL_WIDE; }

uint32_t crc32_fold_clmul(const Crc32Table& table, uint32_t crc, const uint8_t* data, size_t length) {
  return fold_with(fold_aligned, VECTOR, STRIDE, table, crc, data, length);
}

uint32_t crc32_fold_clmul_wide(const Crc32Table& table, uint32_t crc, const uint8_t* data, size_t length) {
  return fold_with(fold_aligned_wide, WIDE_VECTOR, WIDE_STRIDE, table, crc, data, length);
}

#endif  // TOVRIN_CRC32_CLMUL
