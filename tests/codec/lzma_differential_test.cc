// The LZMA decoder against liblzma: streams liblzma's encoder makes of test
// data and of real files, at every model shape the format allows here, fed
// whole, in the stub's pieces and a byte at a time; then random and mutated
// streams, on which both decoders must agree on whether the data is whole
// and, where it is, on every byte.
#include <gtest/gtest.h>
#include <lzma.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "lzma_harness.h"
#include "lzma_writer.h"
#include "sample_data.h"

namespace {

Bytes file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Whether both decoders take `data` as an entry of `size` bytes without the
// end marker flag, and agree on what it holds.
void expect_agreement(const Bytes& data, uint32_t size, const std::string& label) {
  const OracleOutcome want = liblzma_decode(data, size);
  const LzmaOutcome got = unlzma_data(data, size, false);
  ASSERT_EQ(got.result == UNLZMA_OK, want.ok) << label << ": result " << got.result;
  if (want.ok) {
    ASSERT_EQ(got.output, want.output) << label;
  }
}

}  // namespace

TEST(LzmaDifferential, LiblzmaStreamsOfEveryKind) {
  struct Preset {
    uint32_t preset;
    const char* name;
  };
  const Preset presets[] = {{0, "0"}, {6, "6"}, {9 | LZMA_PRESET_EXTREME, "9e"}};
  for (int kind = 0; kind < DATA_KINDS; ++kind) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{300}, size_t{70000}}) {
      const Bytes input = sample_data(kind, size, static_cast<uint32_t>(kind * 31 + size));
      for (const Preset& preset : presets) {
        const std::string label =
            "kind " + std::to_string(kind) + ", " + std::to_string(size) + " bytes, preset " + preset.name;
        const Bytes data = liblzma_zip_data(input, preset.preset);
        for (size_t piece : {size_t{1}, size_t{2048}, data.size()}) {
          const LzmaOutcome got = unlzma_data(data, static_cast<uint32_t>(size), true, piece);
          ASSERT_EQ(got.result, UNLZMA_OK) << label << ", pieces of " << piece;
          ASSERT_EQ(got.output, input) << label << ", pieces of " << piece;
        }
        // Without the flag an end marker may still follow the size.
        EXPECT_EQ(unlzma_data(data, static_cast<uint32_t>(size), false).output, input) << label;
      }
    }
  }
}

// Every lc, lp and pb the decoder takes, on text, where the literal context
// matters, and on data with long repeats.
TEST(LzmaDifferential, EveryModelShape) {
  const Bytes text = sample_data(0, 40000, 3);
  const Bytes repeats = sample_data(4, 40000, 4);
  for (uint8_t lc = 0; lc <= LZMA_LITERAL_BITS_MAX; ++lc) {
    for (uint8_t lp = 0; lc + lp <= LZMA_LITERAL_BITS_MAX; ++lp) {
      for (uint8_t pb = 0; pb <= LZMA_POSITION_BITS_MAX; ++pb) {
        const LzmaProperties shape{lc, lp, pb, 1u << 16};
        for (const Bytes* input : {&text, &repeats}) {
          const Bytes data = liblzma_zip_data(*input, 6, &shape);
          const LzmaOutcome got = unlzma_data(data, static_cast<uint32_t>(input->size()), true);
          ASSERT_EQ(got.result, UNLZMA_OK) << int{lc} << " " << int{lp} << " " << int{pb};
          ASSERT_EQ(got.output, *input) << int{lc} << " " << int{lp} << " " << int{pb};
        }
      }
    }
  }
}

// Real files, with a dictionary of 4 KiB that the window wraps round many
// times, and with one as large as the file.
TEST(LzmaDifferential, RealFiles) {
  const std::string sources = TOVRIN_SOURCE_DIR;
  const std::string files[] = {sources + "/src/codec/lzma_decode.cc", sources + "/README.md", "/proc/self/exe"};
  for (const std::string& path : files) {
    const Bytes input = file_bytes(path);
    ASSERT_FALSE(input.empty()) << path;
    for (uint32_t dictionary : {LZMA_DICTIONARY_MIN, static_cast<uint32_t>(input.size())}) {
      const LzmaProperties shape{3, 0, 2, dictionary};
      const Bytes data = liblzma_zip_data(input, 6, &shape);
      const LzmaOutcome got = unlzma_data(data, static_cast<uint32_t>(input.size()), true);
      ASSERT_EQ(got.result, UNLZMA_OK) << path << ", dictionary " << dictionary;
      ASSERT_EQ(got.output, input) << path << ", dictionary " << dictionary;
      EXPECT_EQ(liblzma_decode(data, static_cast<uint32_t>(input.size())).output, input) << path;
    }
  }
}

// Streams of random bytes behind a valid header, and valid streams with
// bytes changed, cut or added: the two decoders agree.
TEST(LzmaDifferential, RandomAndMutatedStreams) {
  std::mt19937 rng(29);
  // A dictionary of a multiple of 16, where liblzma's window is exactly as
  // large as the dictionary.
  const Bytes header = {0, 0, 5, 0, 0x5D, 0x00, 0x10, 0x00, 0x00};
  for (int n = 0; n < 3000; ++n) {
    Bytes data = header;
    data.push_back(0);
    const size_t length = rng() % 64;
    for (size_t i = 0; i < length; ++i) data.push_back(static_cast<uint8_t>(rng()));
    expect_agreement(data, rng() % 200, "random " + std::to_string(n));
  }
  const Bytes input = sample_data(0, 6000, 9);
  const LzmaProperties shape{3, 0, 2, 4096};
  const Bytes valid = liblzma_zip_data(input, 6, &shape);
  for (int n = 0; n < 3000; ++n) {
    Bytes data = valid;
    const int changes = 1 + static_cast<int>(rng() % 3);
    for (int c = 0; c < changes && data.size() > LZMA_ZIP_HEADER_SIZE + 1; ++c) {
      const size_t at = LZMA_ZIP_HEADER_SIZE + 1 + rng() % (data.size() - LZMA_ZIP_HEADER_SIZE - 1);
      switch (rng() % 4) {
        case 0:
          data[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
          break;
        case 1:
          data[at] = static_cast<uint8_t>(rng());
          break;
        case 2:
          data.resize(at);
          break;
        default:
          data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(rng()));
      }
    }
    const uint32_t size = n % 5 == 0 ? static_cast<uint32_t>(rng() % (input.size() + 10)) : input.size();
    expect_agreement(data, size, "mutated " + std::to_string(n));
  }
}

// The writer of crafted streams and liblzma read its valid streams alike, so
// that the damaged ones built with it say what they mean.
TEST(LzmaDifferential, CraftedStreamsAsLiblzmaReadsThem) {
  LzmaWriter w({2, 1, 1, 4096});
  for (uint8_t b : sample_data(0, 400, 2)) w.literal(b);
  w.match(9, 7);
  w.repeat(0, 3);
  w.short_repeat();
  w.match(300, 20);
  w.repeat(1, 2);
  w.match(2, 273);
  w.repeat(2, 40);
  w.repeat(3, 9);
  w.literal('x');
  w.end_marker();
  const Bytes expected = w.decoded();
  const Bytes data = w.finish();
  const OracleOutcome oracle = liblzma_decode(data, static_cast<uint32_t>(expected.size()));
  ASSERT_TRUE(oracle.ok);
  EXPECT_EQ(oracle.output, expected);
  const LzmaOutcome got = unlzma_data(data, static_cast<uint32_t>(expected.size()), true);
  EXPECT_EQ(got.result, UNLZMA_OK);
  EXPECT_EQ(got.output, expected);
}

// One decoder and one block kept from entry to entry, as a thread of the
// stub keeps them, through entries of other shapes, dictionaries and sizes:
// a small one after a large one, a damaged one before a good one. Each comes
// out as liblzma decodes it alone; nothing of the entry before shows.
TEST(LzmaDifferential, OneDecoderFromEntryToEntry) {
  struct Entry {
    LzmaProperties shape;
    int kind;
    size_t size;
    bool damaged;
  };
  const Entry entries[] = {
      {{3, 0, 2, 1u << 20}, 0, 300000, false}, {{0, 4, 4, 4096}, 4, 300, false},
      {{4, 0, 0, 1u << 16}, 1, 70000, true},   {{1, 3, 1, 4096}, 0, 5000, false},
      {{2, 2, 3, 1u << 22}, 2, 1, false},      {{3, 0, 2, 1u << 12}, 4, 100000, false},
      {{0, 0, 0, 1u << 16}, 3, 0, false},      {{3, 0, 2, 1u << 16}, 0, 40000, true},
      {{4, 0, 4, 1u << 16}, 0, 2000, false},
  };
  const auto kept = std::make_unique<KeptLzmaDecoder>();
  int n = 0;
  for (const Entry& entry : entries) {
    const std::string label = "entry " + std::to_string(n++);
    const Bytes input = sample_data(entry.kind, entry.size, static_cast<uint32_t>(n));
    Bytes data = liblzma_zip_data(input, 6, &entry.shape);
    if (entry.damaged)
      for (size_t at = data.size() / 2; at < data.size() / 2 + 8; ++at) data[at] ^= 0x5A;
    const uint32_t size = static_cast<uint32_t>(input.size());
    const OracleOutcome want = liblzma_decode(data, size);
    ASSERT_EQ(want.ok, !entry.damaged) << label;
    const LzmaOutcome got = unlzma_data(*kept, data, size, true);
    ASSERT_EQ(got.result == UNLZMA_OK, want.ok) << label << ": result " << got.result;
    if (want.ok) {
      ASSERT_EQ(got.output, input) << label;
    }
  }
}
