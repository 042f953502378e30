// Damaged streams: cut short, bits flipped, or plain noise. Whatever the input,
// the decoder ends with a result that names a cause, stays inside its buffers
// (AddressSanitizer watches the exact-size input copies), releases its
// tables, leaves the context fit for the next stream, and agrees with the
// reference decoder on everything observable (see differ.h).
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

#include "codec_harness.h"
#include "compressors.h"
#include "differ.h"
#include "sample_data.h"
#include "stream_generator.h"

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

// A stream that decodes whole, and what it decodes to where that does not
// depend on the window it starts from (empty for generated streams, whose
// distances may reach before their start).
struct GoodStream {
  std::string name;
  Bytes stream;
  Bytes data;
};

// Small streams of each block kind, one whose output spans several windows
// so that damage can strike after full windows have gone out, and generated
// streams with odd codes.
std::vector<GoodStream> good_streams() {
  std::mt19937 rng(2024);
  std::vector<GoodStream> s;
  Bytes text = prose(12000, rng);
  s.push_back({"fixed", zlib_raw(text, 6, 15, 8, Z_FIXED), text});
  s.push_back({"dynamic", zlib_raw(text, 9), text});
  Bytes random = noise(9000, rng);
  s.push_back({"stored", zlib_raw(random, 0), random});
  Bytes mix = patchwork(20000, rng);
  s.push_back({"flushed", zlib_raw_flushing(mix, 6), mix});
  s.push_back({"libdeflate", libdeflate_raw(mix, 12), mix});
  Bytes long_text = prose(100000, rng);
  s.push_back({"windows", zlib_raw(long_text, 1), long_text});
  struct Made {
    const char* name;
    int kind;
    size_t size;
    uint32_t seed;
    int level, strategy;
  };
  for (const Made& m :
       {Made{"words, level 9", 0, 3000, 1, 9, Z_DEFAULT_STRATEGY}, Made{"far repeats, fixed", 4, 6000, 2, 6, Z_FIXED},
        Made{"runs, run-length", 3, 40000, 3, 6, Z_RLE},
        Made{"incompressible, stored", 1, 300, 5, 0, Z_DEFAULT_STRATEGY}}) {
    const Bytes data = sample_data(m.kind, m.size, m.seed);
    s.push_back({m.name, zlib_raw(data, m.level, 15, 8, m.strategy), data});
  }
  const Bytes skewed = sample_data(2, 5000, 4);
  s.push_back({"skewed, libdeflate 12", libdeflate_raw(skewed, 12), skewed});
  // Those that decode whole: in the console build some reach before their
  // start.
  StreamGenerator generator(11);
  for (int i = 0; i < 6;) {
    Bytes made = generator.stream();
    ReferenceState fresh;
    if (reference_inflate(made, fresh).result != INFLATE_OK) continue;
    s.push_back({"generated " + std::to_string(i++), made, {}});
  }
  return s;
}

// One damaged copy of a good stream, or the good stream itself.
enum class Damage { CUT, CHANGED, NONE };
struct Damaged {
  std::string label;
  size_t good;  // index in good_streams()
  Bytes stream;
  Damage damage;
};

Bytes flip_bit(Bytes stream, size_t bit) {
  stream[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
  return stream;
}

// The damage done to each good stream: cut at every point near either end and
// at evenly spread points between; single bits flipped anywhere, clusters of
// flips, flips among the block headers and code lengths at the start, and
// bytes overwritten. Last, the good stream itself, which must still decode
// whole after all that.
std::vector<Damaged> damaged_streams(const std::vector<GoodStream>& good) {
  constexpr int TRIALS_PER_KIND = 30;
  constexpr size_t HEADER_BYTES = 80;
  std::vector<Damaged> table;
  std::mt19937 rng(77);
  for (size_t g = 0; g < good.size(); ++g) {
    const Bytes& stream = good[g].stream;
    const size_t size = stream.size();
    const std::string name = good[g].name + ": ";
    for (size_t k = 0; k < size; ++k)
      if (k < 48 || size - k <= 24 || k % std::max<size_t>(1, size / 150) == 0)
        table.push_back(
            {name + "cut to " + std::to_string(k), g, Bytes(stream.begin(), stream.begin() + k), Damage::CUT});
    const size_t bits = size * 8;
    for (int trial = 0; trial < 4 * TRIALS_PER_KIND; ++trial) {
      Bytes damaged = stream;
      std::string what;
      switch (trial % 4) {
        case 0: {
          const size_t bit = rng() % bits;
          damaged = flip_bit(damaged, bit);
          what = "bit " + std::to_string(bit) + " flipped";
          break;
        }
        case 1: {
          const size_t around = rng() % bits;
          for (int n = 2 + static_cast<int>(rng() % 7); n > 0; --n)
            damaged = flip_bit(damaged, std::min(bits - 1, around + rng() % 64));
          what = "bits flipped around " + std::to_string(around);
          break;
        }
        case 2: {
          const size_t bit = rng() % std::min(bits, HEADER_BYTES * 8);
          damaged = flip_bit(damaged, bit);
          what = "header bit " + std::to_string(bit) + " flipped";
          break;
        }
        default:
          for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n)
            damaged[rng() % damaged.size()] = static_cast<uint8_t>(rng());
          what = "bytes overwritten, trial " + std::to_string(trial);
      }
      table.push_back({name + what, g, damaged, Damage::CHANGED});
    }
    table.push_back({name + "whole", g, stream, Damage::NONE});
  }
  return table;
}

// The output of a cut stream is what the whole stream decodes to, up to where
// the decoder's one look-ahead byte past the cut (a repeat of the last byte)
// fed the last codes: eight bits reach at most a few codes of 258 bytes. The
// stream may then still ask again, and end as cut short.
void expect_prefix(const ReferenceOutcome& out, const Bytes& data) {
  constexpr size_t LOOK_AHEAD_REACH = 9 * 258;
  ASSERT_LE(out.output.size(), data.size());
  size_t agree =
      static_cast<size_t>(std::mismatch(out.output.begin(), out.output.end(), data.begin()).first - out.output.begin());
  if (agree < out.output.size()) {
    EXPECT_GE(out.dry_pulls, 1u) << "wrong bytes without a look-ahead past the end, first at " << agree;
    EXPECT_GE(agree + LOOK_AHEAD_REACH, out.output.size()) << "wrong bytes from " << agree;
  }
}

// A result any input may end with: no table room is ever short, and only
// the console build refuses a distance before the stream's start.
bool possible_result(InflateResult result) {
  return (result >= INFLATE_OK && result <= INFLATE_INVALID_CODE) ||
         (!INFLATE_RING_WINDOW && result == INFLATE_TOO_FAR_BACK);
}

// What must hold after any input whatever.
void expect_sane_end(const ReferenceOutcome& out, size_t stream_size) {
  EXPECT_TRUE(possible_result(out.result)) << "result " << out.result;
  // A stream that decodes to its end may have looked one byte past it, no more.
  if (out.result == INFLATE_OK) {
    EXPECT_LE(out.dry_pulls, 1u);
  }
  EXPECT_LE(out.pulls, stream_size);
}

TEST(InflateRobustness, DamagedStreams) {
  Watchdog watchdog;
  const std::vector<GoodStream> good = good_streams();
  // One context throughout: what a damaged stream leaves behind is the next
  // stream's starting point.
  Differ differ;
  for (const Damaged& d : damaged_streams(good)) {
    SCOPED_TRACE(d.label);
    const ReferenceOutcome want = differ.check(d.stream, d.label);
    expect_sane_end(want, d.stream.size());
    const Bytes& data = good[d.good].data;
    if (d.damage == Damage::CUT && !data.empty()) expect_prefix(want, data);
    if (d.damage == Damage::NONE) {
      EXPECT_EQ(want.result, INFLATE_OK);
      EXPECT_EQ(want.pulls, d.stream.size());
      if (!data.empty()) {
        EXPECT_TRUE(want.output == data);
      }
    }
  }
  EXPECT_EQ(differ.failures(), 0);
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
    EXPECT_TRUE(possible_result(out.result)) << "result " << out.result;
    if (out.result == INFLATE_OK) {
      EXPECT_LE(out.dry_pulls, 1u);
    }
    EXPECT_LE(ctx->tables_used, 1u) << "tables left behind";
    EXPECT_LE(out.input_consumed, input.size());
    if (trial % 50 == 0) {
      const InflateOutcome in_pieces = inflate_in_pieces(*ctx, input);
      EXPECT_EQ(in_pieces.result, out.result);
      EXPECT_LE(ctx->tables_used, 1u) << "tables left behind";
    }
  }
}

}  // namespace
