/*
 * Checks crc32_update against three table entries, against zlib's crc32 over many lengths and
 * start offsets, and against a fixed check value. Each check presets crc_register to all ones and
 * compares its inverse.
 */
#include "codec/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "test_context.h"

TEST(Crc32, TableMatchesThePolynomial) {
  TestContext ctx;
  EXPECT_EQ(ctx->crc_table[0][0], 0u);
  EXPECT_EQ(ctx->crc_table[0][1], 0x77073096u);
  EXPECT_EQ(ctx->crc_table[0][255], 0x2D02EF8Du);
}

TEST(Crc32, AgreesWithZlibOverEveryLengthAndAlignment) {
  TestContext ctx;
  std::mt19937 rng(7);
  std::vector<uint8_t> data(4096 + 16);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  // Offsets 0 to 7, with lengths on both sides of 8 and 16, cover every start alignment and tail
  // length.
  for (size_t offset = 0; offset < 8; ++offset)
    for (size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 63, 1000, 4096}) {
      ctx->crc_register = 0xFFFFFFFFu;
      crc32_update(*ctx, data.data() + offset, length);
      EXPECT_EQ(~ctx->crc_register, crc32(0, data.data() + offset, static_cast<uInt>(length)))
          << "offset " << offset << " length " << length;
    }
}

TEST(Crc32, CheckValueOfTheDigits) {
  TestContext ctx;
  const char digits[] = "123456789";
  ctx->crc_register = 0xFFFFFFFFu;
  crc32_update(*ctx, reinterpret_cast<const uint8_t*>(digits), 9);
  EXPECT_EQ(~ctx->crc_register, 0xCBF43926u);
}
