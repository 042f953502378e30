/*
 * Compresses data with zlib's raw deflate and decodes it with the engine, in memory and through
 * files. Each run checks the result code, the exact output and that all input was consumed.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <random>

#include "test_context.h"

namespace {
std::vector<uint8_t> deflate_raw(const std::vector<uint8_t>& data, int level, int window_bits, int strategy) {
  z_stream zs{};
  // Negative window bits ask zlib for raw Deflate, with no header or trailer.
  deflateInit2(&zs, level, Z_DEFLATED, -window_bits, 8, strategy);
  // Room of deflateBound plus slack lets the single Z_FINISH call write the whole stream.
  std::vector<uint8_t> out(deflateBound(&zs, data.size()) + 16);
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = data.size();
  zs.next_out = out.data();
  zs.avail_out = out.size();
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}
}  // namespace

TEST(InflateSmoke, DecodesZlibOutput) {
  TestContext ctx;
  std::ifstream f("/usr/include/stdio.h", std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), {});
  // Five doublings make 32 copies of the file.
  for (int i = 0; i < 5; ++i) data.insert(data.end(), data.begin(), data.end());
  // Level 0 gives stored blocks, the other levels compressed ones.
  for (int level : {0, 1, 6, 9}) {
    auto stream = deflate_raw(data, level, 15, Z_DEFAULT_STRATEGY);
    auto out = inflate_in_memory(*ctx, stream);
    EXPECT_EQ(out.result, 0) << level;
    EXPECT_EQ(out.output == data, true) << level << " size " << out.output.size() << " vs " << data.size();
    EXPECT_EQ(out.input_consumed, stream.size());
  }
}

TEST(InflateSmoke, DecodesThroughFiles) {
  TestContext ctx;
  std::vector<uint8_t> data;
  std::mt19937 rng(3);
  // Eight letters drawn at random, with one raised by one every 7000 bytes.
  for (int i = 0; i < 300000; ++i) data.push_back("abcdefgh"[rng() % 8] + (i % 7000 == 0));
  auto stream = deflate_raw(data, 6, 15, Z_DEFAULT_STRATEGY);
  auto out = inflate_through_files(*ctx, stream);
  EXPECT_EQ(out.result, 0);
  EXPECT_TRUE(out.output == data);
  EXPECT_EQ(out.input_consumed, stream.size());
  // At most one pull past the stream's end is allowed.
  EXPECT_LE(out.dry_pulls, 1);
}
