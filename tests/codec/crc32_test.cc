/*
 * Checks each CRC-32 fold path in PATHS (the dispatched one, the portable one and, where built and
 * supported by the processor, the carry-less-multiply ones) against zlib and against published
 * check values. Each test builds a table with crc32_build_table, starts the register at
 * CRC32_PRESET and complements the fold's result to get the final CRC. Several tests feed one
 * call's register into the next, so pieces must chain to the same CRC as the whole. The constant
 * tests recompute powers of x mod P and the Barrett quotient bit by bit and compare them with the
 * carry-less path's constants.
 */
#include "codec/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/crc32_clmul.h"

namespace {

std::unique_ptr<Crc32Table> built_table() {
  auto table = std::make_unique<Crc32Table>();
  crc32_build_table(*table);
  return table;
}

// zlib's crc32_z with a start of 0 returns the finished CRC of the data, so it serves as the
// reference for every path.
uint32_t zlib_crc(const uint8_t* data, size_t length) { return static_cast<uint32_t>(crc32_z(0, data, length)); }

using Fold = uint32_t (*)(const Crc32Table&, uint32_t, const uint8_t*, size_t);

struct Path {
  const char* name;
  Fold fold;
  bool (*usable)();  // null: on every machine
};

const Path PATHS[] = {
    {"dispatched", crc32_fold, nullptr},
    {"portable", crc32_fold_portable, nullptr},
#if TOVRIN_CRC32_CLMUL
    {"clmul", crc32_fold_clmul, crc32_clmul_usable},
    {"clmul_wide", crc32_fold_clmul_wide, crc32_clmul_wide_usable},
#endif
};

void PrintTo(const Path& path, std::ostream* out) { *out << path.name; }

class Crc32 : public ::testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (GetParam().usable && !GetParam().usable())
      GTEST_SKIP() << "this processor lacks what the " << GetParam().name << " path needs; it is not checked";
    // 70000 bytes covers the longest case: length 65549 at offset 15 reads up to byte 65564.
    data_.resize(70000);
    // A fixed seed gives every path and every run the same data, so a failure can be reproduced.
    std::mt19937 rng(7);
    for (auto& b : data_) b = static_cast<uint8_t>(rng());
  }

  uint32_t crc_of(const uint8_t* data, size_t length) const {
    // The fold returns the raw register; complementing it gives the CRC that zlib reports.
    return ~GetParam().fold(*table_, CRC32_PRESET, data, length);
  }

  const std::unique_ptr<Crc32Table> table_ = built_table();
  std::vector<uint8_t> data_;
};

// At every alignment: every length up to past the widest fold's blocks, and
// long runs that go through the folds many times and end unaligned.
TEST_P(Crc32, AgreesWithZlib) {
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 300; ++length) lengths.push_back(length);
  for (size_t length : {511, 1000, 4096, 4099, 65536 + 13}) lengths.push_back(length);
  for (size_t offset = 0; offset < 16; ++offset)
    for (size_t length : lengths)
      ASSERT_EQ(crc_of(data_.data() + offset, length), zlib_crc(data_.data() + offset, length))
          << "offset " << offset << " length " << length;
}

TEST_P(Crc32, KnownValues) {
  const struct {
    const char* text;
    uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"abc", 0x352441C2u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", 0x5507E455u},
  };
  for (const auto& c : cases) {
    // Copied to an aligned buffer so that the longest case reaches the vector loop.
    alignas(16) uint8_t text[96] = {};
    memcpy(text, c.text, strlen(c.text));
    EXPECT_EQ(crc_of(text, strlen(c.text)), c.crc) << '"' << c.text << '"';
  }
}

TEST_P(Crc32, CheckValueOfTheDigitsInAnyPieces) {
  const uint8_t* digits = reinterpret_cast<const uint8_t*>("123456789");
  for (size_t cut = 0; cut <= 9; ++cut) {
    // Cuts 0 and 9 give an empty piece, so a fold of zero bytes must leave the register unchanged.
    uint32_t crc = GetParam().fold(*table_, CRC32_PRESET, digits, cut);
    crc = GetParam().fold(*table_, crc, digits + cut, 9 - cut);
    EXPECT_EQ(~crc, 0xCBF43926u) << "cut at " << cut;
  }
}

// The register carries across calls, wherever the pieces start and end.
TEST_P(Crc32, RegisterCarriesAcrossPieces) {
  const size_t length = 5000;
  const uint32_t whole = zlib_crc(data_.data() + 3, length);
  std::mt19937 rng(5);
  for (int trial = 0; trial < 50; ++trial) {
    uint32_t crc = CRC32_PRESET;
    for (size_t done = 0; done < length;) {
      // Pieces are under 200 bytes in the first 25 trials and under 2000 in the rest, and a
      // remainder of 0 gives an empty piece; min keeps the last piece inside the 5000 bytes.
      const size_t piece = std::min<size_t>(length - done, rng() % (trial < 25 ? 200 : 2000));
      crc = GetParam().fold(*table_, crc, data_.data() + 3 + done, piece);
      done += piece;
    }
    EXPECT_EQ(~crc, whole) << "trial " << trial;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, Crc32, ::testing::ValuesIn(PATHS),
                         [](const ::testing::TestParamInfo<Path>& path) { return std::string(path.param.name); });

// x^n mod P and floor(x^64 / P) worked out bit by bit on the unreflected
// polynomial, against the constants of the carry-less path.
uint64_t reflect(uint64_t value, int bits) {
  uint64_t out = 0;
  // Reverses the low `bits` bits, for example reflect(0b011, 3) == 0b110.
  for (int i = 0; i < bits; ++i, value >>= 1) out = out << 1 | (value & 1);
  return out;
}

// The polynomial in normal bit order with its x^32 term set; BarrettPair checks that this is
// 0x104C11DB7.
const uint64_t P = uint64_t{1} << 32 | reflect(CRC32_POLYNOMIAL, 32);

uint32_t reflected_x_power_mod_p(int n) {
  uint64_t r = 1;
  // Multiplying by x is a left shift, and when bit 32 is set, XOR with P brings the degree back
  // below 32. For n = 32, r becomes P with bit 32 cleared.
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if (r >> 32) r ^= P;
  }
  return static_cast<uint32_t>(reflect(r, 32));
}

uint64_t x64_over_p() {
  uint64_t quotient = 0, remainder = 0;
  // Long division of x^64 by P, one degree per step: the dividend's only 1 is shifted in at degree
  // 64, and each subtraction of P sets a quotient bit.
  for (int degree = 64; degree >= 0; --degree) {
    remainder = remainder << 1 | (degree == 64);
    quotient <<= 1;
    if (remainder >> 32) {
      remainder ^= P;
      quotient |= 1;
    }
  }
  return quotient;
}

TEST(Crc32Constants, MultipliersArePowersOfXModP) {
  const struct {
    uint32_t value;
    int exponent;
  } cases[] = {
      {CRC32_X1055, 1055}, {CRC32_X991, 991}, {CRC32_X543, 543}, {CRC32_X479, 479}, {CRC32_X287, 287},
      {CRC32_X223, 223},   {CRC32_X159, 159}, {CRC32_X95, 95},   {CRC32_X63, 63},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, reflected_x_power_mod_p(c.exponent)) << "x^" << c.exponent;
}

TEST(Crc32Constants, BarrettPair) {
  EXPECT_EQ(P, 0x104C11DB7u);
  // Both Barrett constants are reflected over 33 bits, so the x^32 term is kept.
  EXPECT_EQ(CRC32_BARRETT_POLYNOMIAL, reflect(P, 33));
  EXPECT_EQ(CRC32_BARRETT_QUOTIENT, reflect(x64_over_p(), 33));
}

}  // namespace
