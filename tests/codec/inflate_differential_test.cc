// The production decoder against the reference decoder, on streams from zlib,
// libdeflate, a generator of odd but valid streams, damaged copies of all of
// these, and random bytes. Each stream is decoded three times from the same
// starting window: by the reference, in memory, and in pieces (input
// refilled 2048 bytes at a time, which is where the fast path has to leave and
// re-enter mid-stream). Everything observable must agree: the result, the
// bytes handed on, the bytes taken from the source, the pulls from an
// exhausted source, and what the window holds afterwards for the next stream.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "codec/inflate.h"
#include "reference_inflate.h"
#include "compressors.h"
#include "codec_harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string hex(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// Where two byte strings first differ, for messages that stay short.
std::string first_difference(const Bytes& got, const Bytes& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return "sizes " + std::to_string(got.size()) + " vs " + std::to_string(want.size()) + ", first difference at " +
         std::to_string(i);
}

// Decodes streams one after another in one context, each by the reference and
// by both production paths from the same starting window, and checks that they
// agree. The context's window carries over from stream to stream.
class Differ {
 public:
  Differ() { reference_.window.assign(ctx_->window, ctx_->window + INFLATE_WINDOW_SIZE); }

  // Returns the reference's outcome; counts disagreements.
  ReferenceOutcome check(const Bytes& stream, const std::string& label) {
    const ReferenceState before = reference_;
    ReferenceOutcome want = reference_inflate(stream, reference_);

    restore(before);
    InflateOutcome memory = inflate_in_memory(*ctx_, stream, want.output.size() + 1);
    compare("memory", memory, want, stream, label);

    restore(before);
    InflateOutcome files = inflate_in_pieces(*ctx_, stream);
    compare("files", files, want, stream, label);
    return want;
  }

  int failures() const { return failures_; }

 private:
  void restore(const ReferenceState& state) {
    memcpy(ctx_->window, state.window.data(), INFLATE_WINDOW_SIZE);
    ctx_->input_byte = state.input_byte;
  }

  void compare(const char* path, const InflateOutcome& got, const ReferenceOutcome& want, const Bytes& stream,
               const std::string& label) {
    const bool same_window = memcmp(ctx_->window, reference_.window.data(), INFLATE_WINDOW_SIZE) == 0;
    if (got.result == want.result && got.output == want.output && got.input_consumed == want.pulls &&
        got.dry_pulls == want.dry_pulls && same_window && ctx_->input_byte == reference_.input_byte)
      return;
    if (++failures_ > 10) return;  // enough to go on
    ADD_FAILURE() << label << " (" << path << ", " << stream.size() << " bytes"
                  << (stream.size() <= 200 ? ": " + hex(stream) : std::string()) << ")\n"
                  << "  result " << got.result << " vs " << want.result << "\n"
                  << "  output " << first_difference(got.output, want.output) << "\n"
                  << "  consumed " << got.input_consumed << " vs " << want.pulls << "\n"
                  << "  dry pulls " << got.dry_pulls << " vs " << want.dry_pulls << "\n"
                  << "  window " << (same_window ? "same" : "differs") << ", source cell " << ctx_->input_byte
                  << " vs " << reference_.input_byte;
  }

  TestInflater ctx_;
  ReferenceState reference_;
  int failures_ = 0;
};

Bytes sample_data(int kind, size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes data;
  data.reserve(size);
  static const char* const words[] = {"window ", "stream ", "block ",   "the ",     "of ",     "length ",
                                      "\n",      "distance ", "code, ", "Huffman ", "table. ", "0x1F "};
  while (data.size() < size) {
    switch (kind) {
      case 0: {  // text-like
        const char* w = words[rng() % 12];
        data.insert(data.end(), w, w + strlen(w));
        break;
      }
      case 1:  // incompressible
        data.push_back(static_cast<uint8_t>(rng()));
        break;
      case 2: {  // steeply skewed bytes: long literal codes
        unsigned b = 0;
        while (b < 255 && (rng() & 3) != 0) ++b;
        data.push_back(static_cast<uint8_t>(b * 37));
        break;
      }
      case 3:  // runs of random length
        data.insert(data.end(), 1 + rng() % 300, static_cast<uint8_t>(rng() % 4));
        break;
      default: {  // repeats from far back: long distances
        if (data.size() > 1000 && rng() % 4 != 0) {
          size_t from = rng() % (data.size() - 200);
          size_t n = 3 + rng() % 190;
          for (size_t i = 0; i < n; ++i) data.push_back(data[from + i]);
        } else {
          data.push_back(static_cast<uint8_t>(rng()));
        }
        break;
      }
    }
  }
  data.resize(size);
  return data;
}

constexpr int DATA_KINDS = 5;

// ---- A generator of valid streams that compressors rarely write: deep and
// lopsided codes, codes with one symbol or none, repeat codes anywhere in
// the code lengths, distances reaching before the stream's start.

const uint16_t ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
const int LEN_EXTRA_BITS[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const int DIST_EXTRA_BITS[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Random code lengths, complete, for the `used` symbols: grown from one leaf by
// splitting leaves, the deepest with probability `deep`. One symbol gets a
// single 1-bit code.
std::vector<uint16_t> random_lengths(std::mt19937& rng, int count, const std::vector<int>& used, int max_len,
                                     double deep) {
  std::vector<uint16_t> lengths(count, 0);
  if (used.empty()) return lengths;
  std::vector<int> depths = {used.size() == 1 ? 1 : 0};
  std::uniform_real_distribution<double> coin(0, 1);
  while (depths.size() < used.size()) {
    std::vector<size_t> splittable;
    size_t deepest = 0;
    for (size_t i = 0; i < depths.size(); ++i) {
      if (depths[i] >= max_len) continue;
      splittable.push_back(i);
      if (depths[i] > depths[deepest] || depths[deepest] >= max_len) deepest = i;
    }
    size_t pick = coin(rng) < deep ? deepest : splittable[rng() % splittable.size()];
    depths[pick] += 1;
    depths.push_back(depths[pick]);
  }
  std::shuffle(depths.begin(), depths.end(), rng);
  for (size_t i = 0; i < used.size(); ++i) lengths[used[i]] = static_cast<uint16_t>(depths[i]);
  return lengths;
}

// RFC 1951's canonical codes for the given lengths.
std::vector<uint32_t> canonical_codes(const std::vector<uint16_t>& lengths) {
  uint32_t count[17] = {}, next[17] = {};
  for (uint16_t n : lengths) ++count[n];
  count[0] = 0;
  for (int n = 1, code = 0; n <= 16; ++n) {
    code = (code + static_cast<int>(count[n - 1])) << 1;
    next[n] = static_cast<uint32_t>(code);
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s]) codes[s] = next[lengths[s]]++;
  return codes;
}

std::vector<int> pick_symbols(std::mt19937& rng, int first, int last, int how_many) {
  std::vector<int> all;
  for (int s = first; s <= last; ++s) all.push_back(s);
  std::shuffle(all.begin(), all.end(), rng);
  all.resize(std::min<size_t>(all.size(), static_cast<size_t>(how_many)));
  return all;
}

// Streams of dynamic blocks only, whose look-ahead outruns the next code's:
// NARROW, a literal/length code of a few short codes and a distance code of
// long ones, so that the decoder reads ahead further for a distance than for
// the next literal; TINY, three 1- and 2-bit literal/length codes, one
// distance code and a few symbols right after the code lengths, whose
// lookups read further ahead than the block's codes.
enum class Shape { ANY, NARROW, TINY };

class StreamGenerator {
 public:
  explicit StreamGenerator(uint32_t seed, Shape shape = Shape::ANY)
      : rng_(seed), narrow_(shape == Shape::NARROW), tiny_(shape == Shape::TINY) {}

  Bytes stream() {
    BitWriter out;
    int blocks = 1 + static_cast<int>(rng_() % 5);
    for (int b = 0; b < blocks; ++b) {
      out.bits(b == blocks - 1, 1);  // BFINAL
      switch (narrow_ || tiny_ ? 2 : rng_() % 5) {
        case 0: stored(out); break;
        case 1: fixed(out); break;
        default: dynamic(out); break;
      }
    }
    return out.bytes();
  }

 private:
  void stored(BitWriter& out) {
    out.bits(0, 2).align();
    uint32_t len = rng_() % 8 == 0 ? 0 : rng_() % 3000;
    out.bits(len, 16).bits(~len & 0xFFFF, 16);
    for (uint32_t i = 0; i < len; ++i) out.byte(static_cast<uint8_t>(rng_()));
  }

  void fixed(BitWriter& out) {
    out.bits(1, 2);
    std::vector<uint16_t> lit(288), dist(30, 5);
    for (int s = 0; s < 288; ++s) lit[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    std::vector<int> literals, lengths, distances;
    for (int s = 0; s < 256; ++s) literals.push_back(s);
    for (int s = 257; s <= 285; ++s) lengths.push_back(s);
    for (int s = 0; s < 30; ++s) distances.push_back(s);
    symbols(out, lit, dist, literals, lengths, distances);
  }

  void dynamic(BitWriter& out) {
    out.bits(2, 2);
    std::vector<int> literals = pick_symbols(rng_, 0, 255, 1 + static_cast<int>(rng_() % 256));
    if (rng_() % 10 == 0) literals.clear();
    std::vector<int> lengths = pick_symbols(rng_, 257, 285, static_cast<int>(rng_() % 30));
    std::vector<int> distances = pick_symbols(rng_, 0, 29, 1 + static_cast<int>(rng_() % 30));
    if (lengths.empty() || rng_() % 10 == 0) distances.clear();  // a null distance table
    if (distances.empty()) lengths.clear();
    if (narrow_) {
      literals = pick_symbols(rng_, 0, 255, 1);
      lengths = pick_symbols(rng_, 257, 285, 1);
      distances = pick_symbols(rng_, 1, 29, 19 + static_cast<int>(rng_() % 11));
      distances.push_back(0);
    }
    if (tiny_) {
      literals = pick_symbols(rng_, 0, 255, 1);
      lengths = pick_symbols(rng_, 257, 264, 1);
      distances = pick_symbols(rng_, 0, 3, 1);
    }

    std::vector<int> used = literals;
    used.push_back(256);
    used.insert(used.end(), lengths.begin(), lengths.end());
    const double deep = (rng_() % 4) * 0.3;
    std::vector<uint16_t> lit = random_lengths(rng_, 286, used, 15, deep);
    std::vector<uint16_t> dist = random_lengths(rng_, 30, distances, 15, narrow_ ? 0.9 : deep);
    if (narrow_) {
      // Distance 1, with no extra bits, gets the shortest code.
      for (int d : distances)
        if (dist[d] < dist[0]) std::swap(dist[d], dist[0]);
    }

    int hlit = 257, hdist = 1;
    for (int s = 0; s < 286; ++s)
      if (lit[s]) hlit = std::max(hlit, s + 1);
    for (int s = 0; s < 30; ++s)
      if (dist[s]) hdist = std::max(hdist, s + 1);
    hlit += static_cast<int>(rng_() % (287 - hlit));
    hdist += static_cast<int>(rng_() % (31 - hdist));

    // The code lengths, run-length coded with 16, 17 and 18 where allowed.
    std::vector<uint16_t> all(lit.begin(), lit.begin() + hlit);
    all.insert(all.end(), dist.begin(), dist.begin() + hdist);
    struct Op {
      int symbol, extra, extra_bits;
    };
    std::vector<Op> ops;
    int previous = 0;
    for (size_t i = 0; i < all.size();) {
      size_t run = 1;
      while (i + run < all.size() && all[i + run] == all[i]) ++run;
      const int v = all[i];
      size_t take;
      if (v == previous && run >= 3 && rng_() % 2) {
        take = std::min<size_t>(run, 6);
        take = 3 + rng_() % (take - 2);
        ops.push_back({16, static_cast<int>(take) - 3, 2});
      } else if (v == 0 && run >= 11 && rng_() % 3) {
        take = 11 + rng_() % (std::min<size_t>(run, 138) - 10);
        ops.push_back({18, static_cast<int>(take) - 11, 7});
        previous = 0;
      } else if (v == 0 && run >= 3 && rng_() % 2) {
        take = 3 + rng_() % (std::min<size_t>(run, 10) - 2);
        ops.push_back({17, static_cast<int>(take) - 3, 3});
        previous = 0;
      } else {
        take = 1;
        ops.push_back({v, 0, 0});
        previous = v;
      }
      i += take;
    }
    std::vector<int> cl_used;
    for (const Op& op : ops)
      if (std::find(cl_used.begin(), cl_used.end(), op.symbol) == cl_used.end()) cl_used.push_back(op.symbol);
    // Tiny blocks: a code-length code of all 19 symbols, its shortest code
    // for the last length read, whose lookup then reads 7 bits ahead.
    if (tiny_) cl_used = pick_symbols(rng_, 0, 18, 19);
    std::vector<uint16_t> cl = random_lengths(rng_, 19, cl_used, 7, deep);
    if (tiny_) {
      const int last = ops.back().symbol;
      for (int j = 0; j < 19; ++j)
        if (cl[j] < cl[last]) std::swap(cl[j], cl[last]);
    }
    int hclen = 4;
    for (int j = 0; j < 19; ++j)
      if (cl[ORDER[j]]) hclen = std::max(hclen, j + 1);
    hclen += static_cast<int>(rng_() % (20 - hclen));

    out.bits(hlit - 257, 5).bits(hdist - 1, 5).bits(hclen - 4, 4);
    for (int j = 0; j < hclen; ++j) out.bits(cl[ORDER[j]], 3);
    std::vector<uint32_t> cl_codes = canonical_codes(cl);
    for (const Op& op : ops) out.code(cl_codes[op.symbol], cl[op.symbol]).bits(op.extra, op.extra_bits);
    symbols(out, lit, dist, literals, lengths, distances);
  }

  // Random literals and matches from the symbols the codes have, then the end.
  void symbols(BitWriter& out, const std::vector<uint16_t>& lit, const std::vector<uint16_t>& dist,
               const std::vector<int>& literals, const std::vector<int>& lengths, const std::vector<int>& distances) {
    const std::vector<uint32_t> lit_codes = canonical_codes(lit);
    const std::vector<uint32_t> dist_codes = canonical_codes(dist);
    const int items = static_cast<int>(rng_() % (tiny_ ? 4 : 1500));
    const unsigned match_share = rng_() % 4;
    for (int n = 0; n < items; ++n) {
      // Narrow blocks end with a match, which the end-of-block code follows.
      const bool match = !lengths.empty() &&
                         (literals.empty() || rng_() % 4 < match_share || (narrow_ && n == items - 1));
      if (!match) {
        if (literals.empty()) break;
        int s = literals[rng_() % literals.size()];
        out.code(lit_codes[s], lit[s]);
        continue;
      }
      int s = lengths[rng_() % lengths.size()];
      out.code(lit_codes[s], lit[s]).bits(rng_(), LEN_EXTRA_BITS[s - 257]);
      int d = narrow_ && n == items - 1 ? 0 : distances[rng_() % distances.size()];
      out.code(dist_codes[d], dist[d]).bits(rng_(), DIST_EXTRA_BITS[d]);
    }
    out.code(lit_codes[256], lit[256]);
  }

  std::mt19937 rng_;
  bool narrow_, tiny_;
};

Bytes flip_bit(Bytes stream, size_t bit) {
  stream[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
  return stream;
}

}  // namespace

TEST(InflateDifferential, ZlibStreams) {
  struct Config {
    int level, window_bits, mem_level, strategy;
  };
  const Config configs[] = {
      {0, 15, 8, Z_DEFAULT_STRATEGY}, {1, 15, 8, Z_DEFAULT_STRATEGY}, {6, 15, 8, Z_DEFAULT_STRATEGY},
      {9, 15, 9, Z_DEFAULT_STRATEGY}, {9, 9, 1, Z_DEFAULT_STRATEGY},  {6, 12, 8, Z_FILTERED},
      {6, 15, 8, Z_HUFFMAN_ONLY},     {6, 15, 8, Z_RLE},               {6, 15, 8, Z_FIXED},
      {9, 10, 2, Z_FIXED},
  };
  Differ differ;
  for (int kind = 0; kind < DATA_KINDS; ++kind) {
    const Bytes data = sample_data(kind, 70000, 100 + kind);
    for (const Config& c : configs) {
      const Bytes stream = zlib_raw(data, c.level, c.window_bits, c.mem_level, c.strategy);
      const std::string label = "zlib kind " + std::to_string(kind) + " level " + std::to_string(c.level) +
                                " window " + std::to_string(c.window_bits) + " strategy " + std::to_string(c.strategy);
      ReferenceOutcome want = differ.check(stream, label);
      EXPECT_EQ(want.result, 0) << label;
      EXPECT_TRUE(want.output == data) << label;
      EXPECT_EQ(want.pulls, stream.size()) << label;
    }
  }
  EXPECT_EQ(differ.failures(), 0);
}

TEST(InflateDifferential, LibdeflateStreams) {
  Differ differ;
  for (int kind = 0; kind < DATA_KINDS; ++kind) {
    const Bytes data = sample_data(kind, 50000, 200 + kind);
    for (int level : {0, 1, 6, 9, 12}) {
      const Bytes stream = libdeflate_raw(data, level);
      const std::string label = "libdeflate kind " + std::to_string(kind) + " level " + std::to_string(level);
      ReferenceOutcome want = differ.check(stream, label);
      EXPECT_EQ(want.result, 0) << label;
      EXPECT_TRUE(want.output == data) << label;
    }
  }
  EXPECT_EQ(differ.failures(), 0);
}

// Valid streams with odd codes and distances that reach back into whatever
// the earlier streams left in the window; some with bytes after their end,
// which the decoder may look ahead into but not consume.
TEST(InflateDifferential, GeneratedStreams) {
  Differ differ;
  StreamGenerator generator(7);
  std::mt19937 rng(8);
  int read_ahead = 0;
  for (int n = 0; n < 250; ++n) {
    Bytes stream = generator.stream();
    const size_t length = stream.size();
    if (n % 2) {
      for (int i = 0; i < 4; ++i) stream.push_back(static_cast<uint8_t>(rng()));
    }
    ReferenceOutcome want = differ.check(stream, "generated stream " + std::to_string(n));
    EXPECT_EQ(want.result, 0) << n;
    EXPECT_LE(want.pulls, length + 1) << n;
    read_ahead += want.pulls > length || want.dry_pulls > 0;
  }
  EXPECT_EQ(differ.failures(), 0);
  EXPECT_GT(read_ahead, 5) << "too few streams end with a look-ahead past their last bit";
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
      EXPECT_EQ(differ.check(stream, label).result, 0) << label;
      Bytes longer = stream;
      for (uint8_t k = 0; k < 64; ++k) longer.push_back(static_cast<uint8_t>(0x5A ^ (k * 37)));
      differ.check(longer, label + " with bytes after");
      for (size_t cut = stream.size() > 24 ? stream.size() - 24 : 0; cut < stream.size(); ++cut)
        differ.check(Bytes(stream.begin(), stream.begin() + cut), label + " cut to " + std::to_string(cut));
    }
  }
  EXPECT_EQ(differ.failures(), 0);
}

// Cut short and bit-flipped copies of good streams: the decoder must stop
// where the reference stops, having handed on the same bytes.
TEST(InflateDifferential, DamagedStreams) {
  std::vector<Bytes> good = {
      zlib_raw(sample_data(0, 3000, 1), 9, 15, 8, Z_DEFAULT_STRATEGY),
      zlib_raw(sample_data(4, 6000, 2), 6, 15, 8, Z_FIXED),
      zlib_raw(sample_data(3, 40000, 3), 6, 15, 8, Z_RLE),
      libdeflate_raw(sample_data(2, 5000, 4), 12),
      zlib_raw(sample_data(1, 300, 5), 0, 15, 8, Z_DEFAULT_STRATEGY),
  };
  StreamGenerator generator(11);
  for (int i = 0; i < 6; ++i) good.push_back(generator.stream());

  Differ differ;
  std::mt19937 rng(12);
  for (size_t g = 0; g < good.size(); ++g) {
    const Bytes& stream = good[g];
    // Every cut near either end, a sample in between.
    for (size_t cut = 0; cut < stream.size(); ++cut) {
      if (cut > 24 && cut + 24 < stream.size() && rng() % 64 != 0) continue;
      differ.check(Bytes(stream.begin(), stream.begin() + cut),
                   "stream " + std::to_string(g) + " cut to " + std::to_string(cut));
    }
    for (int flip = 0; flip < 40; ++flip) {
      // Mostly in the first bytes, where the block headers and code lengths are.
      const size_t span = flip % 2 ? stream.size() * 8 : std::min<size_t>(stream.size() * 8, 600);
      const size_t bit = rng() % span;
      differ.check(flip_bit(stream, bit), "stream " + std::to_string(g) + " bit " + std::to_string(bit) + " flipped");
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
// the stream before it left. When that stream's output fills whole windows,
// the window holds its last 32768 bytes in order, which is what a compressor
// with that preset dictionary refers to.
TEST(InflateDifferential, LaterStreamReadsEarlierWindow) {
  const Bytes first = sample_data(0, 65536, 21);
  Bytes second_data = sample_data(0, 20000, 22);
  second_data.insert(second_data.begin(), first.end() - 5000, first.end() - 4000);  // a match 5000+ back at once
  const Bytes dictionary(first.end() - INFLATE_WINDOW_SIZE, first.end());
  const Bytes second = zlib_raw(second_data, 9, 15, 8, Z_DEFAULT_STRATEGY, dictionary);

  Differ differ;
  EXPECT_TRUE(differ.check(zlib_raw(first, 6, 15, 8, Z_DEFAULT_STRATEGY), "first").output == first);
  ReferenceOutcome want = differ.check(second, "second, after a whole-window first");
  EXPECT_EQ(want.result, 0);
  EXPECT_TRUE(want.output == second_data);

  // After a stream that ends mid-window, and after one that failed with
  // bytes still undrained, the reference says what the window holds.
  differ.check(zlib_raw(sample_data(4, 40000, 23), 6, 15, 8, Z_DEFAULT_STRATEGY), "mid-window");
  differ.check(second, "second, after a mid-window first");
  const Bytes broken = zlib_raw(sample_data(3, 30000, 24), 6, 15, 8, Z_DEFAULT_STRATEGY);
  differ.check(Bytes(broken.begin(), broken.begin() + broken.size() / 2), "cut short");
  differ.check(second, "second, after a failed stream");
  EXPECT_EQ(differ.failures(), 0);
}
