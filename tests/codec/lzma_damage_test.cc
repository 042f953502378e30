// Damaged LZMA data, one case for each way the decoder ends a stream that is
// not whole, built symbol by symbol where no compressor makes the fault.
// Each ends with its own result, never a crash nor a byte outside the
// window (the harness gives the decoder exact-size blocks, for
// AddressSanitizer and the fuzzer).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lzma_harness.h"
#include "lzma_writer.h"
#include "sample_data.h"

namespace {

const LzmaProperties SMALL = {3, 0, 2, 4096};

// "abc", then the end marker: 3 bytes.
Bytes abc(LzmaProperties properties = SMALL) {
  LzmaWriter w(properties);
  for (char c : std::string("abc")) w.literal(static_cast<uint8_t>(c));
  w.end_marker();
  return w.finish();
}

Bytes written(const std::function<void(LzmaWriter&)>& symbols, LzmaProperties properties = SMALL) {
  LzmaWriter w(properties);
  symbols(w);
  return w.finish();
}

Bytes with_header(Bytes data, size_t at, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) data[at++] = b;
  return data;
}

Bytes last_byte_flipped(Bytes data) {
  data.back() ^= 1;
  return data;
}

Bytes cut(Bytes data, size_t drop) {
  data.resize(data.size() - drop);
  return data;
}

Bytes plus(Bytes data, uint8_t byte) {
  data.push_back(byte);
  return data;
}

}  // namespace

TEST(LzmaDamage, EachFaultHasItsResult) {
  // 5000 literals, so that a distance can pass the 4 KiB dictionary while
  // staying within what was decoded.
  const Bytes long_text = sample_data(0, 5000, 1);
  auto text_then = [&](const std::function<void(LzmaWriter&)>& more) {
    return written([&](LzmaWriter& w) {
      for (uint8_t b : long_text) w.literal(b);
      more(w);
    });
  };
  struct Case {
    const char* what;
    Bytes data;
    uint32_t size;
    bool end_marker;
    UnlzmaResult result;
  };
  const Case cases[] = {
      {"whole, with the marker", abc(), 3, true, UNLZMA_OK},
      {"whole, the marker without the flag", abc(), 3, false, UNLZMA_OK},
      {"whole, no marker and no flag", written([](LzmaWriter& w) { w.literal('a'); }), 1, false, UNLZMA_OK},
      {"a dictionary of exactly the limit", with_header(abc(), 5, {0x00, 0x00, 0x00, 0x04}), 3, true, UNLZMA_OK},
      // Header: version, properties size, lc/lp/pb, dictionary.
      {"header cut short", Bytes{0, 0, 5, 0, 0x5D, 0}, 3, true, UNLZMA_CUT_SHORT},
      {"properties size 4", with_header(abc(), 2, {4}), 3, true, UNLZMA_BAD_HEADER},
      {"properties size 6", with_header(abc(), 2, {6}), 3, true, UNLZMA_BAD_HEADER},
      {"properties size 261", with_header(abc(), 2, {5, 1}), 3, true, UNLZMA_BAD_HEADER},
      {"properties byte 225", with_header(abc(), 4, {225}), 3, true, UNLZMA_BAD_PROPERTIES},
      {"properties byte 255", with_header(abc(), 4, {255}), 3, true, UNLZMA_BAD_PROPERTIES},
      {"lc 3 and lp 2", with_header(abc(), 4, {(0 * 5 + 2) * 9 + 3}), 3, true, UNLZMA_LITERAL_BITS_TOO_WIDE},
      {"lc 8", with_header(abc(), 4, {8}), 3, true, UNLZMA_LITERAL_BITS_TOO_WIDE},
      {"a dictionary a byte over the limit", with_header(abc(), 5, {0x01, 0x00, 0x00, 0x04}), 3, true,
       UNLZMA_DICTIONARY_TOO_LARGE},
      {"a dictionary of 4 GiB - 1", with_header(abc(), 5, {0xFF, 0xFF, 0xFF, 0xFF}), 3, true,
       UNLZMA_DICTIONARY_TOO_LARGE},
      // The range coder's first byte.
      {"first byte not 0", with_header(abc(), LZMA_ZIP_HEADER_SIZE, {1}), 3, true, UNLZMA_BAD_START},
      {"nothing behind the header", cut(abc(), abc().size() - LZMA_ZIP_HEADER_SIZE), 3, true, UNLZMA_CUT_SHORT},
      {"the stream cut short by a byte", cut(abc(), 1), 3, true, UNLZMA_CUT_SHORT},
      {"the stream cut short by five", cut(abc(), 5), 3, true, UNLZMA_CUT_SHORT},
      // Distances.
      {"a match reaching before the first byte", written([](LzmaWriter& w) {
         w.literal('a');
         w.match(2, 2);
         w.end_marker();
       }),
       3, true, UNLZMA_DISTANCE_TOO_FAR},
      {"a match from the very start", written([](LzmaWriter& w) {
         w.match(1, 2);
         w.end_marker();
       }),
       2, true, UNLZMA_DISTANCE_TOO_FAR},
      {"a repeat before any byte", written([](LzmaWriter& w) {
         w.repeat(0, 2);
         w.end_marker();
       }),
       2, true, UNLZMA_DISTANCE_TOO_FAR},
      {"a short repeat before any byte", written([](LzmaWriter& w) {
         w.short_repeat();
         w.end_marker();
       }),
       1, true, UNLZMA_DISTANCE_TOO_FAR},
      {"a match beyond the dictionary, within what was decoded", text_then([](LzmaWriter& w) { w.match(4097, 2); }),
       5002, false, UNLZMA_DISTANCE_TOO_FAR},
      {"a match at the dictionary's far end", text_then([](LzmaWriter& w) { w.match(4096, 2); }), 5002, false,
       UNLZMA_OK},
      // Sizes and ends.
      {"a literal past the size", abc(), 2, true, UNLZMA_PAST_SIZE},
      {"a match past the size", written([](LzmaWriter& w) {
         w.literal('a');
         w.match(1, 5);
         w.end_marker();
       }),
       4, true, UNLZMA_PAST_SIZE},
      // The next symbol is read as one more literal.
      {"no end marker where the flag asks for one", written([](LzmaWriter& w) { w.literal('a'); }), 1, true,
       UNLZMA_PAST_SIZE},
      {"the end marker before the size", abc(), 4, true, UNLZMA_EARLY_END},
      {"the end marker before the size, without the flag", abc(), 4, false, UNLZMA_EARLY_END},
      {"a byte after the stream", plus(abc(), 0), 3, true, UNLZMA_DATA_AFTER_END},
      {"a byte after the marker, without the flag", plus(abc(), 0), 3, false, UNLZMA_DATA_AFTER_END},
      {"a byte after a stream with no marker", plus(written([](LzmaWriter& w) { w.literal('a'); }), 0), 1, false,
       UNLZMA_PAST_SIZE},
      {"the last byte changed", last_byte_flipped(abc()), 3, true, UNLZMA_UNCLEAN_END},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1}, size_t{2048}}) {
      const LzmaOutcome got = unlzma_data(c.data, c.size, c.end_marker, piece);
      EXPECT_EQ(got.result, c.result) << c.what << ", pieces of " << piece;
    }
  }
}

// A valid stream cut at every length is cut short, and never taken whole.
TEST(LzmaDamage, CutAtEveryLength) {
  const Bytes input = sample_data(0, 3000, 5);
  const Bytes data = liblzma_zip_data(input, 6);
  for (size_t length = 0; length < data.size(); ++length) {
    const Bytes part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(unlzma_data(part, static_cast<uint32_t>(input.size()), true).result, UNLZMA_CUT_SHORT) << length;
  }
}

// Each piece the sink gets is whole: bytes decoded before the damage reach
// it, those after do not.
TEST(LzmaDamage, OutputBeforeTheDamageOnly) {
  const Bytes input = sample_data(1, 200000, 6);
  Bytes data = liblzma_zip_data(input, 0);
  data.resize(data.size() / 2);
  const LzmaOutcome got = unlzma_data(data, static_cast<uint32_t>(input.size()), true);
  EXPECT_EQ(got.result, UNLZMA_CUT_SHORT);
  ASSERT_LT(got.output.size(), input.size());
  EXPECT_GT(got.output.size(), 0u);
  EXPECT_TRUE(std::equal(got.output.begin(), got.output.end(), input.begin()));
}
