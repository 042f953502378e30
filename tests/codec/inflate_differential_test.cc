// The production decoder against the reference decoder (see differ.h), on
// streams of a generator of odd but valid streams, on random bytes, and on
// streams whose distances reach into what earlier streams left in the window.
// Compressors' streams are held to the reference in inflate_oracle_test.cc,
// damaged streams in inflate_robustness_test.cc.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "codec/inflate.h"
#include "compressors.h"
#include "differ.h"
#include "reference_inflate.h"
#include "sample_data.h"
#include "stream_generator.h"

namespace {

using Bytes = std::vector<uint8_t>;

}  // namespace

// A generated stream ends whole, or in the console build at a distance
// before its start, which some of them have (stream_generator.h).
bool generated_end(InflateResult result) {
  return result == INFLATE_OK || (!INFLATE_RING_WINDOW && result == INFLATE_TOO_FAR_BACK);
}

// Valid streams with odd codes and distances that reach back into whatever
// the earlier streams left in the window; some with bytes after their end,
// which the decoder may look ahead into but not consume.
TEST(InflateDifferential, GeneratedStreams) {
  Differ differ;
  StreamGenerator generator(7);
  std::mt19937 rng(8);
  int read_ahead = 0, too_far = 0;
  for (int n = 0; n < 250; ++n) {
    Bytes stream = generator.stream();
    const size_t length = stream.size();
    if (n % 2) {
      for (int i = 0; i < 4; ++i) stream.push_back(static_cast<uint8_t>(rng()));
    }
    ReferenceOutcome want = differ.check(stream, "generated stream " + std::to_string(n));
    EXPECT_TRUE(generated_end(want.result)) << n << ": " << want.result;
    EXPECT_LE(want.pulls, length + 1) << n;
    read_ahead += want.pulls > length || want.dry_pulls > 0;
    too_far += want.result == INFLATE_TOO_FAR_BACK;
  }
  EXPECT_EQ(differ.failures(), 0);
  EXPECT_GT(read_ahead, 5) << "too few streams end with a look-ahead past their last bit";
  if (!INFLATE_RING_WINDOW) {
    EXPECT_GT(too_far, 5) << "too few streams reach before their start";
  }
}

// Small and large entries of every block type back to back through one
// decoder, as a thread of the stub decodes its entries: what one stream
// leaves in the decoder (its tables, the fixed code's kept ones, its bits
// and its window) must never show in the next. zlib's streams come out as
// they went in; the generated ones have codes of a single symbol.
TEST(InflateDifferential, EveryBlockTypeBackToBack) {
  const Bytes text = sample_data(0, 100, 31);
  const Bytes large = sample_data(2, 200000, 32);
  const Bytes runs = sample_data(3, 3000, 33);
  StreamGenerator single_codes(34, Shape::TINY);
  struct Case {
    const char* label;
    Bytes data;  // what zlib was given; none for a generated stream
    Bytes stream;
    unsigned first_block;  // its type, as the header's two bits give it
  };
  const Case cases[] = {
      {"small, fixed", text, zlib_raw(text, 9, 15, 8, Z_FIXED), 1},
      {"large, dynamic", large, zlib_raw(large, 9), 2},
      {"small, fixed, after a dynamic one", text, zlib_raw(text, 9, 15, 8, Z_FIXED), 1},
      {"small, dynamic, after a large one", text, zlib_raw(text, 9, 15, 8, Z_HUFFMAN_ONLY), 2},
      {"single codes", {}, single_codes.stream(), 2},
      {"stored", large, zlib_raw(large, 0), 0},
      {"literals alone", runs, zlib_raw(runs, 9, 15, 8, Z_HUFFMAN_ONLY), 2},
      {"single codes again", {}, single_codes.stream(), 2},
      {"empty", {}, zlib_raw({}, 9), 1},
      {"large, fixed", large, zlib_raw(large, 9, 15, 8, Z_FIXED), 1},
      {"small, dynamic", text, zlib_raw(text, 9, 15, 8, Z_HUFFMAN_ONLY), 2},
  };
  Differ differ;
  for (const Case& c : cases) {
    ASSERT_EQ((c.stream[0] >> 1) & 3, c.first_block) << c.label;
    const ReferenceOutcome want = differ.check(c.stream, c.label);
    if (c.data.empty()) {
      EXPECT_TRUE(generated_end(want.result)) << c.label;
    } else {
      EXPECT_EQ(want.result, INFLATE_OK) << c.label;
      EXPECT_TRUE(want.output == c.data) << c.label;
    }
  }
  EXPECT_EQ(differ.failures(), 0);
}

// Streams that read further ahead than their next code does, whole, with
// enough bytes after them that the fast path meets their end, and cut short
// near their ends: how far the decoder reads ahead is a distance code's or
// the code lengths' business as often as a literal's.
TEST(InflateDifferential, LookAheadBeyondTheNextCode) {
  Differ differ;
  for (const Shape shape : {Shape::NARROW, Shape::TINY}) {
    StreamGenerator generator(31, shape);
    for (int n = 0; n < 60; ++n) {
      const Bytes stream = generator.stream();
      const std::string label = (shape == Shape::NARROW ? "narrow stream " : "tiny stream ") + std::to_string(n);
      EXPECT_TRUE(generated_end(differ.check(stream, label).result)) << label;
      Bytes longer = stream;
      for (uint8_t k = 0; k < 64; ++k) longer.push_back(static_cast<uint8_t>(0x5A ^ (k * 37)));
      differ.check(longer, label + " with bytes after");
      for (size_t cut = stream.size() > 24 ? stream.size() - 24 : 0; cut < stream.size(); ++cut)
        differ.check(Bytes(stream.begin(), stream.begin() + cut), label + " cut to " + std::to_string(cut));
    }
  }
  EXPECT_EQ(differ.failures(), 0);
}

TEST(InflateDifferential, RandomBytes) {
  Differ differ;
  std::mt19937 rng(13);
  for (int n = 0; n < 1000; ++n) {
    Bytes stream(rng() % 120);
    for (uint8_t& b : stream) b = static_cast<uint8_t>(rng());
    // Mostly dynamic block headers, which is where random bytes get furthest.
    if (!stream.empty() && n % 4 != 0) stream[0] = static_cast<uint8_t>((stream[0] & ~6u) | 4u);
    differ.check(stream, "random " + std::to_string(n));
  }
  EXPECT_EQ(differ.failures(), 0);
}

// A stream whose distances reach before its own start reads the window that
// the stream before it left, in the Windows stub. When that stream's output
// fills whole windows, the window holds its last 32768 bytes in order, which
// is what a compressor with that preset dictionary refers to. In the console
// build the first such distance ends the stream, whatever came before.
TEST(InflateDifferential, LaterStreamReadsEarlierWindow) {
  const Bytes first = sample_data(0, 65536, 21);
  Bytes second_data = sample_data(0, 20000, 22);
  second_data.insert(second_data.begin(), first.end() - 5000, first.end() - 4000);  // a match 5000+ back at once
  const Bytes dictionary(first.end() - INFLATE_WINDOW_SIZE, first.end());
  const Bytes second = zlib_raw(second_data, 9, 15, 8, Z_DEFAULT_STRATEGY, dictionary);

  Differ differ;
  EXPECT_TRUE(differ.check(zlib_raw(first, 6, 15, 8, Z_DEFAULT_STRATEGY), "first").output == first);
  ReferenceOutcome want = differ.check(second, "second, after a whole-window first");
  if (INFLATE_RING_WINDOW) {
    EXPECT_EQ(want.result, INFLATE_OK);
    EXPECT_TRUE(want.output == second_data);
  } else {
    EXPECT_EQ(want.result, INFLATE_TOO_FAR_BACK);
    EXPECT_TRUE(want.output.empty());
  }

  // After a stream that ends mid-window, and after one that failed with
  // bytes still undrained, the reference says what the window holds.
  differ.check(zlib_raw(sample_data(4, 40000, 23), 6, 15, 8, Z_DEFAULT_STRATEGY), "mid-window");
  differ.check(second, "second, after a mid-window first");
  const Bytes broken = zlib_raw(sample_data(3, 30000, 24), 6, 15, 8, Z_DEFAULT_STRATEGY);
  differ.check(Bytes(broken.begin(), broken.begin() + broken.size() / 2), "cut short");
  differ.check(second, "second, after a failed stream");
  EXPECT_EQ(differ.failures(), 0);
}
