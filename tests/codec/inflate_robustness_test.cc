// Damaged streams: cut short, bits flipped, or plain noise. Whatever the input,
// the decoder ends with a result, stays inside its buffers (AddressSanitizer
// watches the exact-size input copy of the in-memory path), releases its
// tables, and leaves the context fit for the next stream.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compressors.h"
#include "codec_harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes noise(size_t size, std::mt19937& rng) {
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

Bytes prose(size_t size, std::mt19937& rng) {
  static const char* const words[] = {"window", "block", "code",  "a",  "the",      "length", "of",
                                      "stored", "zebra", "quick", "\n", "distance", "42",     "end"};
  std::geometric_distribution<int> pick(0.25);
  Bytes out;
  while (out.size() < size) {
    const char* w = words[pick(rng) % std::size(words)];
    out.insert(out.end(), w, w + strlen(w));
    out.push_back(' ');
  }
  out.resize(size);
  return out;
}

// Prose with stretches of noise and long runs.
Bytes patchwork(size_t size, std::mt19937& rng) {
  Bytes out;
  while (out.size() < size) {
    size_t piece = 50 + rng() % 3000;
    Bytes part = rng() % 3 == 0 ? noise(piece, rng) : prose(piece, rng);
    if (rng() % 4 == 0) part.assign(piece, static_cast<uint8_t>(rng()));
    out.insert(out.end(), part.begin(), part.end());
  }
  out.resize(size);
  return out;
}

// A decoder that never ends would stall the whole run; the alarm ends the
// process instead, well after any sane decoding time.
struct Watchdog {
  Watchdog() { alarm(300); }
  ~Watchdog() { alarm(0); }
};

struct Sample {
  std::string name;
  Bytes data;
  Bytes stream;
};

// Small streams of each block kind, and one whose output spans several
// windows so that damage can strike after full windows have gone out.
const std::vector<Sample>& samples() {
  static const std::vector<Sample> all = [] {
    std::mt19937 rng(2024);
    std::vector<Sample> s;
    Bytes text = prose(12000, rng);
    s.push_back({"fixed", text, zlib_raw(text, 6, 15, 8, Z_FIXED)});
    s.push_back({"dynamic", text, zlib_raw(text, 9)});
    Bytes random = noise(9000, rng);
    s.push_back({"stored", random, zlib_raw(random, 0)});
    Bytes mix = patchwork(20000, rng);
    s.push_back({"flushed", mix, zlib_raw_flushing(mix, 6)});
    s.push_back({"libdeflate", mix, libdeflate_raw(mix, 12)});
    Bytes long_text = prose(100000, rng);
    s.push_back({"windows", long_text, zlib_raw(long_text, 1)});
    return s;
  }();
  return all;
}

// What must hold after any input whatever.
void expect_sane_end(const Inflater& ctx, const InflateOutcome& out) {
  EXPECT_TRUE(out.result == 0 || out.result == 1 || out.result == 2) << "result " << out.result;
  // A stream that decodes to its end may have looked one byte past it, no more.
  if (out.result == 0) {
    EXPECT_LE(out.dry_pulls, 1);
  }
  EXPECT_LE(ctx.tables_used, 1u) << "tables left behind";
}

// The output of a cut stream is what the whole stream decodes to, up to where
// the decoder's one look-ahead byte past the cut (a repeat of the last byte)
// fed the last codes: eight bits reach at most a few codes of 258 bytes.
void expect_prefix(const InflateOutcome& out, const Bytes& data) {
  constexpr size_t LOOK_AHEAD_REACH = 9 * 258;
  ASSERT_LE(out.output.size(), data.size());
  size_t agree =
      static_cast<size_t>(std::mismatch(out.output.begin(), out.output.end(), data.begin()).first - out.output.begin());
  if (agree < out.output.size()) {
    EXPECT_EQ(out.dry_pulls, 1) << "wrong bytes without a look-ahead past the end, first at " << agree;
    EXPECT_GE(agree + LOOK_AHEAD_REACH, out.output.size()) << "wrong bytes from " << agree;
  }
}

void expect_exact(const InflateOutcome& out, const Bytes& data, size_t stream_size) {
  EXPECT_EQ(out.result, 0);
  EXPECT_TRUE(out.output == data);
  EXPECT_EQ(out.input_consumed, stream_size);
}

// Where to cut: every point near both ends, evenly spread ones between.
std::vector<size_t> cut_points(size_t size) {
  std::vector<size_t> cuts;
  for (size_t k = 0; k < size; ++k)
    if (k < 48 || size - k <= 24 || k % std::max<size_t>(1, size / 150) == 0) cuts.push_back(k);
  return cuts;
}

TEST(InflateRobustness, TruncatedStreamsEndCleanly) {
  Watchdog watchdog;
  TestInflater ctx;
  for (const Sample& s : samples()) {
    SCOPED_TRACE(s.name);
    std::vector<size_t> cuts = cut_points(s.stream.size());
    for (size_t i = 0; i < cuts.size(); ++i) {
      const size_t k = cuts[i];
      SCOPED_TRACE(testing::Message() << "cut to " << k << " of " << s.stream.size());
      const Bytes cut(s.stream.begin(), s.stream.begin() + static_cast<ptrdiff_t>(k));

      // Room for one byte too many, so a longer output shows.
      InflateOutcome in_memory = inflate_in_memory(*ctx, cut, s.data.size() + 1);
      expect_sane_end(*ctx, in_memory);
      expect_prefix(in_memory, s.data);
      EXPECT_LE(in_memory.input_consumed, k);

      if (i % 4 == 0 || s.stream.size() - k <= 4) {
        InflateOutcome in_pieces = inflate_in_pieces(*ctx, cut);
        expect_sane_end(*ctx, in_pieces);
        expect_prefix(in_pieces, s.data);
        EXPECT_EQ(in_pieces.result, in_memory.result);
      }
    }
    expect_exact(inflate_in_memory(*ctx, s.stream, s.data.size() + 1), s.data, s.stream.size());
  }
}

// Random damage: single flipped bits anywhere, clusters of flips, flips in
// the block headers at the start, and bytes overwritten.
TEST(InflateRobustness, DamagedStreamsEndCleanly) {
  Watchdog watchdog;
  TestInflater ctx;
  std::mt19937 rng(77);
  for (const Sample& s : samples()) {
    SCOPED_TRACE(s.name);
    const size_t bits = s.stream.size() * 8;
    for (int trial = 0; trial < 240; ++trial) {
      Bytes damaged = s.stream;
      switch (trial % 4) {
        case 0: {
          size_t bit = rng() % bits;
          damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
          break;
        }
        case 1: {
          size_t around = rng() % bits;
          for (int n = 2 + static_cast<int>(rng() % 7); n > 0; --n) {
            size_t bit = std::min(bits - 1, around + rng() % 64);
            damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
          }
          break;
        }
        case 2: {
          size_t bit = rng() % std::min<size_t>(bits, 40 * 8);
          damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
          break;
        }
        default:
          for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n)
            damaged[rng() % damaged.size()] = static_cast<uint8_t>(rng());
      }
      SCOPED_TRACE(testing::Message() << "trial " << trial);
      InflateOutcome in_memory = inflate_in_memory(*ctx, damaged, 2 * s.data.size());
      expect_sane_end(*ctx, in_memory);
      EXPECT_LE(in_memory.input_consumed, damaged.size());
      if (trial % 6 == 0) {
        InflateOutcome in_pieces = inflate_in_pieces(*ctx, damaged);
        expect_sane_end(*ctx, in_pieces);
        EXPECT_EQ(in_pieces.result, in_memory.result);
      }
    }
    expect_exact(inflate_in_memory(*ctx, s.stream, s.data.size() + 1), s.data, s.stream.size());
    expect_exact(inflate_in_pieces(*ctx, s.stream), s.data, s.stream.size());
  }
}

// Noise of every short length: mostly bad headers, some lucky blocks.
TEST(InflateRobustness, NoiseEndsCleanly) {
  Watchdog watchdog;
  TestInflater ctx;
  std::mt19937 rng(5);
  for (int trial = 0; trial < 3000; ++trial) {
    const Bytes input = noise(trial % 300, rng);
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    InflateOutcome out = inflate_in_memory(*ctx, input, 1 << 16);
    expect_sane_end(*ctx, out);
    EXPECT_LE(out.input_consumed, input.size());
    if (trial % 50 == 0) expect_sane_end(*ctx, inflate_in_pieces(*ctx, input));
  }
}

}  // namespace
