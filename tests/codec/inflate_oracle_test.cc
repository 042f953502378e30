// The decoder against independent compressors: every stream zlib or libdeflate
// makes, at any level, strategy, window or memory size, must decode to exactly
// the bytes it was made from, consume exactly the stream, and agree with the
// reference decoder on everything observable (see differ.h), in memory and
// in pieces.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codec_harness.h"
#include "compressors.h"
#include "differ.h"
#include "sample_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Caps both the generated samples and the file reads at 163840 bytes, which is five 32768-byte
// deflate windows.
constexpr size_t SAMPLE_SIZE = 160 * 1024;  // several windows, many blocks

// Reads the whole file in binary and truncates it to limit; a file that cannot be opened gives an
// empty vector, because the failed stream's iterator is already at its end.
Bytes read_file(const std::string& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.size() > limit) bytes.resize(limit);
  return bytes;
}

// Each byte is the low 8 bits of one mt19937 draw, so the same seed always gives the same bytes
// and every case is reproducible.
Bytes random_bytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Words with a skewed frequency, so the literal code has short and long codes.
Bytes text(size_t size, uint32_t seed) {
  static const char* const words[] = {"the",    "of",      "archive", "entry",  "window",   "a",    "decoder", "block",
                                      "stream", "is",      "Huffman", "length", "distance", "to",   "and",     "x",
                                      "quartz", "jukebox", "zephyr",  "vexing", "42",       "1951", "\n",      ", "};
  std::mt19937 rng(seed);
  // Index k is drawn with probability 0.18 times 0.82 to the k; draws past the 24 words wrap onto
  // the list through the modulo below, so the first words dominate.
  std::geometric_distribution<int> pick(0.18);
  Bytes out;
  while (out.size() < size) {
    const char* w = words[pick(rng) % std::size(words)];
    out.insert(out.end(), w, w + strlen(w));
    // About one separator in nine is a period, and every other one is a space.
    out.push_back(rng() % 9 == 0 ? '.' : ' ');
  }
  // Cuts the last word short so the sample is exactly size bytes.
  out.resize(size);
  return out;
}

// Runs of every length class around the match limits, and short periods that
// make the copies overlap themselves.
Bytes runs(size_t size, uint32_t seed) {
  // 258 is deflate's longest match and 32768 its window, so these lengths fall just below, on and
  // just above each limit.
  static const size_t lengths[] = {1, 2, 3, 4, 257, 258, 259, 516, 1000, 32767, 32768, 32769, 40000};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    size_t length = lengths[rng() % std::size(lengths)];
    if (rng() % 3 == 0) {
      // Periods run from 2 to 9, so a long run is encoded as a match whose distance is shorter
      // than its length and which copies bytes it has just written.
      size_t period = 2 + rng() % 8;
      Bytes pattern = random_bytes(period, rng());
      for (size_t i = 0; i < length; ++i) out.push_back(pattern[i % period]);
    } else {
      out.insert(out.end(), length, static_cast<uint8_t>(rng()));
    }
  }
  out.resize(size);
  return out;
}

// Pieces of everything, some repeated from far back in the stream.
Bytes mixed(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    // Pieces are 100 to 9099 bytes long.
    size_t piece = 100 + rng() % 9000;
    Bytes part;
    switch (rng() % 5) {
      case 0:
        part = random_bytes(piece, rng());
        break;
      case 1:
        part = text(piece, rng());
        break;
      case 2:
        part = runs(piece, rng());
        break;
      case 3:
        part.assign(piece, 0);
        break;
      default:
        // Until the output is longer than the piece, nothing can be copied, so part stays empty
        // and the loop simply draws again.
        if (out.size() > piece) {
          // from is below size minus piece, so the copied stretch always lies wholly inside what
          // has been written so far.
          size_t from = rng() % (out.size() - piece);
          part.assign(out.begin() + static_cast<ptrdiff_t>(from), out.begin() + static_cast<ptrdiff_t>(from + piece));
        }
    }
    out.insert(out.end(), part.begin(), part.end());
  }
  out.resize(size);
  return out;
}

// Headers that are missing add nothing; if none exist the sample is empty, and the test's
// ASSERT_FALSE reports the gap.
Bytes system_headers() {
  Bytes out;
  for (const char* name : {"stdio.h", "stdlib.h", "string.h", "unistd.h", "zlib.h", "libdeflate.h"}) {
    Bytes file = read_file(std::string("/usr/include/") + name, SAMPLE_SIZE);
    out.insert(out.end(), file.begin(), file.end());
  }
  if (out.size() > SAMPLE_SIZE) out.resize(SAMPLE_SIZE);
  return out;
}

// Takes the first listed binary that reads as non-empty, truncated to SAMPLE_SIZE, or nothing if
// none can be read.
Bytes system_binary() {
  for (const char* path : {"/usr/bin/zip", "/usr/bin/unzip", "/usr/bin/env", "/bin/ls"}) {
    Bytes file = read_file(path, SAMPLE_SIZE);
    if (!file.empty()) return file;
  }
  return {};
}

// sample_data's kinds, by name, and their size here.
const char* const SAMPLE_KINDS[DATA_KINDS] = {"wordlist", "noise", "skewed", "randomruns", "farback"};
constexpr size_t SAMPLE_DATA_SIZE = 70000;

// Builds each kind once per process; returning a reference is sound because std::map nodes never
// move when others are inserted.
const Bytes& sample(const std::string& kind) {
  static std::map<std::string, Bytes> cache;
  auto it = cache.find(kind);
  if (it != cache.end()) return it->second;
  Bytes data;
  if (kind == "random")
    data = random_bytes(SAMPLE_SIZE, 1);
  else if (kind == "text")
    data = text(SAMPLE_SIZE, 2);
  else if (kind == "runs")
    data = runs(SAMPLE_SIZE, 3);
  else if (kind == "mixed")
    data = mixed(SAMPLE_SIZE, 4);
  else if (kind == "headers")
    data = system_headers();
  else if (kind == "binary")
    data = system_binary();
  // sample_data's kinds get seeds 100 to 104; an unknown kind falls through every branch and an
  // empty vector is cached for it.
  for (int k = 0; k < DATA_KINDS; ++k)
    if (kind == SAMPLE_KINDS[k]) data = sample_data(k, SAMPLE_DATA_SIZE, 100 + k);
  return cache.emplace(kind, std::move(data)).first->second;
}

const char* const KINDS[] = {"random", "text", "runs", "mixed", "headers", "binary"};

enum class Maker { Zlib, ZlibFlushing, Libdeflate };

// Brace-initialising only kind, maker and level leaves the zlib defaults: a 15-bit window, memory
// level 8 and the default strategy.
struct Case {
  std::string kind;
  Maker maker;
  int level;
  int window_bits = 15;
  int mem_level = 8;
  int strategy = Z_DEFAULT_STRATEGY;
};

Bytes compress(const Bytes& data, const Case& c) {
  switch (c.maker) {
    case Maker::Zlib:
      return zlib_raw(data, c.level, c.window_bits, c.mem_level, c.strategy);
    case Maker::ZlibFlushing:
      return zlib_raw_flushing(data, c.level, c.window_bits, c.mem_level, c.strategy);
    case Maker::Libdeflate:
      // libdeflate takes only the level, so window, memory level and strategy have no effect on
      // these cases.
      return libdeflate_raw(data, c.level);
  }
  return {};
}

// Every level, strategy, window size and memory level of each compressor on
// the six kinds of samples, and a spread of settings on sample_data's kinds.
std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const char* kind : KINDS) {
    for (int level = 0; level <= 9; ++level) cases.push_back({kind, Maker::Zlib, level});
    for (int strategy : {Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED})
      for (int level : {1, 9}) cases.push_back({kind, Maker::Zlib, level, 15, 8, strategy});
    // Window bits 9 to 14 alternate levels: 9 bits gives level 9, 10 bits level 5, 11 bits level
    // 9, and so on.
    for (int bits = 9; bits <= 14; ++bits) cases.push_back({kind, Maker::Zlib, bits % 2 ? 9 : 5, bits});
    // Memory level 1 makes zlib end a block every few hundred symbols.
    for (int mem_level : {1, 9}) cases.push_back({kind, Maker::Zlib, 6, 15, mem_level});
    cases.push_back({kind, Maker::ZlibFlushing, 6});
    // Level 12 is libdeflate's highest level, which lies beyond zlib's range.
    for (int level : {0, 1, 6, 9, 12}) cases.push_back({kind, Maker::Libdeflate, level});
  }
  for (const char* kind : SAMPLE_KINDS) {
    for (Case c : {Case{kind, Maker::Zlib, 0}, Case{kind, Maker::Zlib, 1}, Case{kind, Maker::Zlib, 6},
                   Case{kind, Maker::Zlib, 9, 15, 9}, Case{kind, Maker::Zlib, 9, 9, 1},
                   Case{kind, Maker::Zlib, 6, 12, 8, Z_FILTERED}, Case{kind, Maker::Zlib, 6, 15, 8, Z_HUFFMAN_ONLY},
                   Case{kind, Maker::Zlib, 6, 15, 8, Z_RLE}, Case{kind, Maker::Zlib, 6, 15, 8, Z_FIXED},
                   Case{kind, Maker::Zlib, 9, 10, 2, Z_FIXED}})
      cases.push_back(c);
    for (int level : {0, 1, 6, 9, 12}) cases.push_back({kind, Maker::Libdeflate, level});
  }
  return cases;
}

// Gives gtest a readable name for each parameter, for example text_zlib_l9_w15_m8_rle; the array
// index relies on zlib's strategy constants running from 0 for default to 4 for fixed.
std::string case_name(const testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  static const char* const strategy_names[] = {"default", "filtered", "huffman", "rle", "fixed"};
  std::string name = c.kind + "_";
  switch (c.maker) {
    case Maker::Zlib:
      name += "zlib_l" + std::to_string(c.level) + "_w" + std::to_string(c.window_bits) + "_m" +
              std::to_string(c.mem_level) + "_" + strategy_names[c.strategy];
      break;
    case Maker::ZlibFlushing:
      name += "zlib_flushing";
      break;
    case Maker::Libdeflate:
      name += "libdeflate_l" + std::to_string(c.level);
      break;
  }
  return name;
}

// Checks the whole contract for one decode: status, length, bytes (reporting the first differing
// offset), and that the input was consumed exactly.
void expect_exact_decode(const InflateOutcome& out, const Bytes& data, const Bytes& stream) {
  EXPECT_EQ(out.result, INFLATE_OK);
  EXPECT_EQ(out.output.size(), data.size());
  EXPECT_TRUE(out.output == data)
      << "first difference at "
      << std::mismatch(out.output.begin(), out.output.end(), data.begin(), data.end()).first - out.output.begin();
  EXPECT_EQ(out.input_consumed, stream.size());
  // Only the look-ahead of the last code may reach past the end.
  EXPECT_LE(out.dry_pulls, 1);
}

class InflateOracle : public testing::TestWithParam<Case> {};

TEST_P(InflateOracle, DecodesExactlyAsTheReferenceDoes) {
  const Case& c = GetParam();
  const Bytes& data = sample(c.kind);
  ASSERT_FALSE(data.empty()) << "no sample for " << c.kind;
  const Bytes stream = compress(data, c);
  Differ differ;
  // Passing index 0 builds a TestParamInfo only to reuse case_name as the label for any
  // disagreement the differ records.
  const ReferenceOutcome want = differ.check(stream, case_name({c, 0}));
  EXPECT_EQ(differ.failures(), 0);
  EXPECT_EQ(want.result, INFLATE_OK);
  EXPECT_TRUE(want.output == data)
      << "first difference at "
      << std::mismatch(want.output.begin(), want.output.end(), data.begin(), data.end()).first - want.output.begin();
  // The reference must pull exactly one unit per stream byte, neither stopping short nor
  // re-reading.
  EXPECT_EQ(want.pulls, stream.size());
  // Only the look-ahead of the last code may reach past the end.
  EXPECT_LE(want.dry_pulls, 1u);
}

INSTANTIATE_TEST_SUITE_P(Streams, InflateOracle, testing::ValuesIn(all_cases()), case_name);

// Sizes at the window and stored-block limits, and the smallest streams.
TEST(InflateOracleEdges, SizesAroundTheLimits) {
  // One context serves every size, source and compressor, so leftover state from one decode would
  // show up in the next.
  TestInflater ctx;
  const Bytes noise = random_bytes(70000, 9);
  const Bytes words = text(70000, 10);
  // 0 gives the smallest streams, 258 is the longest match, 32768 the window and 65535 the largest
  // stored block, each tried with the sizes on either side.
  for (size_t size : {0, 1, 2, 257, 258, 2047, 2048, 2049, 32767, 32768, 32769, 65535, 65536, 65537}) {
    for (const Bytes* source : {&noise, &words}) {
      const Bytes data(source->begin(), source->begin() + static_cast<ptrdiff_t>(size));
      // kind stays empty because the data is passed in directly and compress never reads it.
      for (Case c : {Case{"", Maker::Zlib, 0}, Case{"", Maker::Zlib, 6}, Case{"", Maker::Zlib, 9, 15, 8, Z_FIXED},
                     Case{"", Maker::Zlib, 9, 15, 8, Z_HUFFMAN_ONLY}, Case{"", Maker::Libdeflate, 0},
                     Case{"", Maker::Libdeflate, 12}}) {
        SCOPED_TRACE(testing::Message() << "size " << size << (source == &noise ? " noise " : " text ")
                                        << case_name({c, 0}));
        const Bytes stream = compress(data, c);
        // The capacity leaves one spare byte beyond the output, so even size 0 gets a block of one
        // byte.
        expect_exact_decode(inflate_in_memory(*ctx, stream, size + 1), data, stream);
        expect_exact_decode(inflate_in_pieces(*ctx, stream), data, stream);
      }
    }
  }
}

// Streams one after another through one context, alternating the paths: no
// state of one stream may leak into the next.
TEST(InflateOracleEdges, ManyStreamsThroughOneContext) {
  TestInflater ctx;
  int turn = 0;
  for (const char* kind : KINDS) {
    const Bytes& data = sample(kind);
    for (Case c : {Case{kind, Maker::Zlib, 1, 10}, Case{kind, Maker::Libdeflate, 9},
                   Case{kind, Maker::Zlib, 6, 15, 8, Z_FIXED}}) {
      SCOPED_TRACE(case_name({c, 0}));
      const Bytes stream = compress(data, c);
      // Odd turns decode in memory and even turns in pieces; three cases over six kinds give
      // eighteen streams, nine on each path.
      if (++turn % 2)
        expect_exact_decode(inflate_in_memory(*ctx, stream, data.size() + 1), data, stream);
      else
        expect_exact_decode(inflate_in_pieces(*ctx, stream), data, stream);
    }
  }
}

}  // namespace
