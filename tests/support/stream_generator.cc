/*
 * Produces random but valid raw Deflate streams for decoder tests, with codes and symbol mixes
 * that ordinary compressors seldom write. stream() writes one to five blocks and hands each one to
 * stored, fixed or dynamic. dynamic draws complete code lengths with random_lengths and sends them
 * run-length coded under a code-length code. fixed and dynamic both finish in symbols, which
 * writes literals and matches with canonical_codes and then ends the block. produced_ counts what
 * the current stream decodes to so far and, unless anywhere_ is set, keeps every match distance
 * within it; NARROW and TINY force dynamic blocks and narrow the symbols drawn.
 */
#include "stream_generator.h"

#include <algorithm>

namespace {

// The order in which Deflate sends the code-length code's 3-bit lengths; both the hclen search and
// the header loop index cl through it.
const uint16_t ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
// Base match length of each length symbol, indexed by symbol minus 257; the symbol's extra bits,
// counted by LEN_EXTRA_BITS at the same index, are added to it.
const int LEN_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const int LEN_EXTRA_BITS[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Smallest distance of each distance symbol: symbol d covers DIST_BASE[d] up to DIST_BASE[d] +
// 2^DIST_EXTRA_BITS[d] - 1, so symbol 4 (base 5, one extra bit) covers 5 and 6.
const uint32_t DIST_BASE[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const int DIST_EXTRA_BITS[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Random code lengths, complete, for the `used` symbols: grown from one leaf by
// splitting leaves, the deepest with probability `deep`. One symbol gets a
// single 1-bit code.
std::vector<uint16_t> random_lengths(std::mt19937& rng, int count, const std::vector<int>& used, int max_len,
                                     double deep) {
  // Symbols left out of used keep length 0 and get no code; with no used symbols at all the table
  // is all zeros, an empty code.
  std::vector<uint16_t> lengths(count, 0);
  if (used.empty()) return lengths;
  // depths holds the leaf depths of a binary tree. Each split below deepens one leaf and adds its
  // sibling at the same depth, so the tree stays complete. A lone symbol starts at depth 1 and the
  // loop never runs.
  std::vector<int> depths = {used.size() == 1 ? 1 : 0};
  std::uniform_real_distribution<double> coin(0, 1);
  // Two splits: [0] becomes [1, 1], and splitting the first then gives [2, 1, 2]. A complete tree
  // with every leaf at max_len has 2^max_len leaves, so while leaves are fewer than used symbols
  // (at most 286 under 2^15, or 19 under 2^7, here), some leaf can still be split.
  while (depths.size() < used.size()) {
    std::vector<size_t> splittable;
    size_t deepest = 0;
    for (size_t i = 0; i < depths.size(); ++i) {
      if (depths[i] >= max_len) continue;
      splittable.push_back(i);
      // deepest starts at index 0 and moves off it when that leaf is already at max_len, so it
      // ends on a splittable leaf of greatest depth, the first one on ties.
      if (depths[i] > depths[deepest] || depths[deepest] >= max_len) deepest = i;
    }
    // With probability deep the deepest leaf is split again, which grows long, lopsided codes;
    // otherwise any splittable leaf is chosen at random. A deep of 0 never takes the deepest.
    size_t pick = coin(rng) < deep ? deepest : splittable[rng() % splittable.size()];
    depths[pick] += 1;
    depths.push_back(depths[pick]);
  }
  // Shuffled so that code length does not follow the order of used.
  std::shuffle(depths.begin(), depths.end(), rng);
  for (size_t i = 0; i < used.size(); ++i) lengths[used[i]] = static_cast<uint16_t>(depths[i]);
  return lengths;
}

// how_many distinct symbols from first..last inclusive, in random order, or all of them when
// how_many exceeds the range.
std::vector<int> pick_symbols(std::mt19937& rng, int first, int last, int how_many) {
  std::vector<int> all;
  for (int s = first; s <= last; ++s) all.push_back(s);
  std::shuffle(all.begin(), all.end(), rng);
  all.resize(std::min<size_t>(all.size(), static_cast<size_t>(how_many)));
  return all;
}
}  // namespace

// Counts the symbols of each length, then sets next[n], the first code of length n, to one past
// the last code of length n-1, shifted left. Symbols of one length take consecutive codes in
// symbol order. Lengths {2, 1, 3, 3} give first codes 0, 2 and 6, and codes 2, 0, 6 and 7. Lengths
// above 16 would index past the arrays.
std::vector<uint32_t> canonical_codes(const std::vector<uint16_t>& lengths) {
  uint32_t count[17] = {}, next[17] = {};
  for (uint16_t n : lengths) ++count[n];
  // Uncoded symbols were counted under 0; clearing that count keeps them from shifting the codes
  // of length 1.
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

// A shape sets at most one of narrow_ and tiny_, and ANY leaves both false; the seed fixes every
// stream that follows.
StreamGenerator::StreamGenerator(uint32_t seed, Shape shape)
    : rng_(seed), narrow_(shape == Shape::NARROW), tiny_(shape == Shape::TINY) {}

std::vector<uint8_t> StreamGenerator::stream() {
  BitWriter out;
  // Distances are measured within one stream, so the count starts again.
  produced_ = 0;
  // Where a distance before the stream's start is an error, one stream in
  // eight is made as for the ring window, to meet it.
  anywhere_ = INFLATE_RING_WINDOW || rng_() % 8 == 0;
  int blocks = 1 + static_cast<int>(rng_() % 5);
  for (int b = 0; b < blocks; ++b) {
    // BFINAL opens each block header and is set only on the last block.
    out.bits(b == blocks - 1, 1);  // BFINAL
    // Shaped generators always write dynamic blocks; otherwise 0 picks stored, 1 fixed, and 2 to 4
    // dynamic, three blocks in five.
    switch (narrow_ || tiny_ ? 2 : rng_() % 5) {
      case 0:
        stored(out);
        break;
      case 1:
        fixed(out);
        break;
      default:
        dynamic(out);
        break;
    }
  }
  return out.bytes();
}

void StreamGenerator::stored(BitWriter& out) {
  out.bits(0, 2).align();
  // One stored block in eight is empty; the rest hold 0 to 2999 bytes.
  uint32_t len = rng_() % 8 == 0 ? 0 : rng_() % 3000;
  // LEN, then its ones' complement NLEN, 16 bits each, after the header bits were padded to a byte
  // boundary.
  out.bits(len, 16).bits(~len & 0xFFFF, 16);
  for (uint32_t i = 0; i < len; ++i) out.byte(static_cast<uint8_t>(rng_()));
  produced_ += len;
}

void StreamGenerator::fixed(BitWriter& out) {
  out.bits(1, 2);
  std::vector<uint16_t> lit(288), dist(30, 5);
  // The fixed code: lengths 8, 9, 7 and 8 over the ranges ending at 143, 255, 279 and 287, and 5
  // bits for every distance symbol.
  for (int s = 0; s < 288; ++s) lit[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  std::vector<int> literals, lengths, distances;
  for (int s = 0; s < 256; ++s) literals.push_back(s);
  for (int s = 257; s <= 285; ++s) lengths.push_back(s);
  for (int s = 0; s < 30; ++s) distances.push_back(s);
  symbols(out, lit, dist, literals, lengths, distances);
}

void StreamGenerator::dynamic(BitWriter& out) {
  out.bits(2, 2);
  // One to 256 literals, and none at all in one block in ten, which leaves only matches and
  // end-of-block.
  std::vector<int> literals = pick_symbols(rng_, 0, 255, 1 + static_cast<int>(rng_() % 256));
  if (rng_() % 10 == 0) literals.clear();
  std::vector<int> lengths = pick_symbols(rng_, 257, 285, static_cast<int>(rng_() % 30));
  std::vector<int> distances = pick_symbols(rng_, 0, 29, 1 + static_cast<int>(rng_() % 30));
  if (lengths.empty() || rng_() % 10 == 0) distances.clear();  // a null distance table
  // Without distance codes no match can be written, so the length symbols go too; such a block
  // holds at most literals and its end code.
  if (distances.empty()) lengths.clear();
  // NARROW: one literal, one length symbol and 20 to 30 distance symbols, always including symbol
  // 0.
  if (narrow_) {
    literals = pick_symbols(rng_, 0, 255, 1);
    lengths = pick_symbols(rng_, 257, 285, 1);
    distances = pick_symbols(rng_, 1, 29, 19 + static_cast<int>(rng_() % 11));
    distances.push_back(0);
  }
  // TINY: one literal, one length symbol from 257 to 264 and one distance symbol from 0 to 3, none
  // of them taking extra bits. With end-of-block that makes three literal/length symbols, which
  // the tree gives lengths 1, 2 and 2.
  if (tiny_) {
    literals = pick_symbols(rng_, 0, 255, 1);
    lengths = pick_symbols(rng_, 257, 264, 1);
    distances = pick_symbols(rng_, 0, 3, 1);
  }

  std::vector<int> used = literals;
  // End-of-block always needs a code, since symbols ends every block with it.
  used.push_back(256);
  used.insert(used.end(), lengths.begin(), lengths.end());
  // deep is 0, 0.3, 0.6 or 0.9 and serves all three codes of the block, except NARROW's distance
  // code, which takes 0.9 so that its codes grow long.
  const double deep = (rng_() % 4) * 0.3;
  std::vector<uint16_t> lit = random_lengths(rng_, 286, used, 15, deep);
  std::vector<uint16_t> dist = random_lengths(rng_, 30, distances, 15, narrow_ ? 0.9 : deep);
  if (narrow_) {
    // Distance 1, with no extra bits, gets the shortest code.
    for (int d : distances)
      if (dist[d] < dist[0]) std::swap(dist[d], dist[0]);
  }

  // HLIT starts at 257 and HDIST at 1, the least the format sends; each then grows to cover the
  // highest symbol that has a code.
  int hlit = 257, hdist = 1;
  for (int s = 0; s < 286; ++s)
    if (lit[s]) hlit = std::max(hlit, s + 1);
  for (int s = 0; s < 30; ++s)
    if (dist[s]) hdist = std::max(hdist, s + 1);
  // Then padded at random with trailing zero lengths, up to 286 and 30 entries; an hlit of 280,
  // for example, draws 0 to 6 more.
  hlit += static_cast<int>(rng_() % (287 - hlit));
  hdist += static_cast<int>(rng_() % (31 - hdist));

  // The code lengths, run-length coded with 16, 17 and 18 where allowed.
  std::vector<uint16_t> all(lit.begin(), lit.begin() + hlit);
  // The literal/length and distance lengths form one sequence, so a run can cross from one table
  // into the other.
  all.insert(all.end(), dist.begin(), dist.begin() + hdist);
  struct Op {
    // One code-length symbol, with the value and bit count of its extra bits; plain lengths 0 to
    // 15 have none.
    int symbol, extra, extra_bits;
  };
  std::vector<Op> ops;
  // The length that code 16 would repeat; codes 17 and 18 set it to 0.
  int previous = 0;
  for (size_t i = 0; i < all.size();) {
    size_t run = 1;
    while (i + run < all.size() && all[i + run] == all[i]) ++run;
    const int v = all[i];
    size_t take;
    // Each coding is taken only on a random draw, so the same run can come out in different ways.
    // Code 16 repeats previous 3 to 6 times: a run of 4 takes 3 or 4, sent as take - 3 in 2 bits.
    if (v == previous && run >= 3 && rng_() % 2) {
      take = std::min<size_t>(run, 6);
      take = 3 + rng_() % (take - 2);
      ops.push_back({16, static_cast<int>(take) - 3, 2});
    } else if (v == 0 && run >= 11 && rng_() % 3) {
      // Code 18 writes 11 to 138 zeros, with 7 extra bits; a run of 20 takes 11 to 20.
      take = 11 + rng_() % (std::min<size_t>(run, 138) - 10);
      ops.push_back({18, static_cast<int>(take) - 11, 7});
      previous = 0;
    } else if (v == 0 && run >= 3 && rng_() % 2) {
      // Code 17 writes 3 to 10 zeros, with 3 extra bits.
      take = 3 + rng_() % (std::min<size_t>(run, 10) - 2);
      ops.push_back({17, static_cast<int>(take) - 3, 3});
      previous = 0;
    } else {
      // Otherwise one length is sent as itself and becomes the length that 16 repeats.
      take = 1;
      ops.push_back({v, 0, 0});
      previous = v;
    }
    i += take;
  }
  std::vector<int> cl_used;
  // The code-length symbols the ops use, each listed once, in order of first use.
  for (const Op& op : ops)
    if (std::find(cl_used.begin(), cl_used.end(), op.symbol) == cl_used.end()) cl_used.push_back(op.symbol);
  // Tiny blocks: a code-length code of all 19 symbols, its shortest code
  // for the last length read, whose lookup then reads 7 bits ahead.
  if (tiny_) cl_used = pick_symbols(rng_, 0, 18, 19);
  // Code-length code lengths are capped at 7, the most a 3-bit field holds.
  std::vector<uint16_t> cl = random_lengths(rng_, 19, cl_used, 7, deep);
  if (tiny_) {
    // After this loop, cl[last] holds the smallest of the 19 lengths.
    const int last = ops.back().symbol;
    for (int j = 0; j < 19; ++j)
      if (cl[j] < cl[last]) std::swap(cl[j], cl[last]);
  }
  // HCLEN starts at 4 and grows to reach the last coded symbol in ORDER, then is padded up to 19
  // with zero lengths.
  int hclen = 4;
  for (int j = 0; j < 19; ++j)
    if (cl[ORDER[j]]) hclen = std::max(hclen, j + 1);
  hclen += static_cast<int>(rng_() % (20 - hclen));

  // The three counts are sent less their minimums, in 5, 5 and 4 bits.
  out.bits(hlit - 257, 5).bits(hdist - 1, 5).bits(hclen - 4, 4);
  for (int j = 0; j < hclen; ++j) out.bits(cl[ORDER[j]], 3);
  std::vector<uint32_t> cl_codes = canonical_codes(cl);
  // Each op is its code-length code followed by its extra bits, zero bits for a plain length.
  for (const Op& op : ops) out.code(cl_codes[op.symbol], cl[op.symbol]).bits(op.extra, op.extra_bits);
  symbols(out, lit, dist, literals, lengths, distances);
}

// Random literals and matches from the symbols the codes have, then the end.
void StreamGenerator::symbols(BitWriter& out, const std::vector<uint16_t>& lit, const std::vector<uint16_t>& dist,
                              const std::vector<int>& literals, const std::vector<int>& lengths,
                              const std::vector<int>& distances) {
  const std::vector<uint32_t> lit_codes = canonical_codes(lit);
  const std::vector<uint32_t> dist_codes = canonical_codes(dist);
  // TINY blocks hold 0 to 3 items, all others 0 to 1499.
  const int items = static_cast<int>(rng_() % (tiny_ ? 4 : 1500));
  // match_share in 4 is the chance of a match when both kinds can be drawn; 0 means literals only,
  // apart from NARROW's closing match.
  const unsigned match_share = rng_() % 4;
  for (int n = 0; n < items; ++n) {
    // Narrow blocks end with a match, which the end-of-block code follows.
    const bool match =
        !lengths.empty() && (literals.empty() || rng_() % 4 < match_share || (narrow_ && n == items - 1));
    if (match) {
      const int s = lengths[rng_() % lengths.size()];
      const uint32_t length_extra = rng_();
      // NARROW's closing match uses distance symbol 0, a distance of 1.
      int d = narrow_ && n == items - 1 ? 0 : distances[rng_() % distances.size()];
      uint32_t distance_extra = rng_();
      // Else a distance within what the stream has produced, or a literal
      // where none is.
      bool fits = anywhere_;
      // When anywhere_ is false, steps through the distance list, wrapping round, until a symbol's
      // base lies within produced_. After as many tries as the list holds it gives up, and a
      // literal is written instead.
      for (size_t k = 0; !fits && k < distances.size(); ++k) {
        fits = DIST_BASE[d] <= produced_;
        if (!fits) d = distances[(k + 1) % distances.size()];
      }
      if (fits) {
        if (!anywhere_) {
          // Caps the extra bits so that base plus extra stays within produced_: symbol 4 (base 5,
          // one bit) with 5 bytes produced allows only an extra of 0, a distance of 5.
          const uint32_t most =
              std::min<uint32_t>((1u << DIST_EXTRA_BITS[d]) - 1, static_cast<uint32_t>(produced_ - DIST_BASE[d]));
          distance_extra %= most + 1;
        }
        out.code(lit_codes[s], lit[s]).bits(length_extra, LEN_EXTRA_BITS[s - 257]);
        out.code(dist_codes[d], dist[d]).bits(distance_extra, DIST_EXTRA_BITS[d]);
        // Only the extra bits' width counts: symbol 265 (base 11, one extra bit) with an extra
        // ending in 1 adds 12.
        produced_ += LEN_BASE[s - 257] + (length_extra & ((1u << LEN_EXTRA_BITS[s - 257]) - 1));
        continue;
      }
    }
    // With no literals to draw, the block ends early.
    if (literals.empty()) break;
    int s = literals[rng_() % literals.size()];
    out.code(lit_codes[s], lit[s]);
    ++produced_;
  }
  // End-of-block, symbol 256.
  out.code(lit_codes[256], lit[256]);
}
