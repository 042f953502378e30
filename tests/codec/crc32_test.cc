#include "codec/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <vector>

namespace {

std::unique_ptr<Crc32Table> built_table() {
  auto table = std::make_unique<Crc32Table>();
  crc32_build_table(*table);
  return table;
}

TEST(Crc32, AgreesWithZlibOverEveryLengthAndAlignment) {
  const auto table = built_table();
  std::mt19937 rng(7);
  std::vector<uint8_t> data(4096 + 16);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (size_t offset = 0; offset < 8; ++offset)
    for (size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 63, 1000, 4096}) {
      uint32_t crc = ~crc32_fold(*table, CRC32_PRESET, data.data() + offset, length);
      EXPECT_EQ(crc, crc32(0, data.data() + offset, static_cast<uInt>(length)))
          << "offset " << offset << " length " << length;
    }
}

TEST(Crc32, CheckValueOfTheDigitsInAnyPieces) {
  const auto table = built_table();
  const uint8_t* digits = reinterpret_cast<const uint8_t*>("123456789");
  for (size_t cut = 0; cut <= 9; ++cut) {
    uint32_t crc = crc32_fold(*table, CRC32_PRESET, digits, cut);
    crc = crc32_fold(*table, crc, digits + cut, 9 - cut);
    EXPECT_EQ(~crc, 0xCBF43926u) << "cut at " << cut;
  }
}

}  // namespace
