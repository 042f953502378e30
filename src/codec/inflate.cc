// Raw Deflate decoding into the sliding window.
//
// Format notes. Bits are taken from the stream lowest first. The decoder asks
// the byte source for a byte only when the next step needs more bits than it
// holds ("need"), and consumes bits once a step has used them ("drop"). So at
// the end of a well-formed stream it has asked for at most one byte more than
// the stream has: the look-ahead of the last code's table lookup.
//
// Two paths decode codes. The exact path pulls one byte at a time from the
// source. The fast path runs while the input buffer holds a margin of
// bytes: it loads 8 bytes at a time, and it tracks how far past the consumed
// bits the exact path would have looked (`reach`), so that on leaving it hands
// back the bytes the exact path would not yet have pulled. Both paths are one
// decoder as far as anyone outside can tell: the same output, the same results,
// the same input consumed.
#include "codec/inflate.h"

#include <cstddef>
#include <cstring>

#include "codec/code_table.h"

namespace {

constexpr int LITERAL_LOOKUP_BITS = 9;
constexpr int DISTANCE_LOOKUP_BITS = 6;
constexpr int FIXED_LITERAL_LOOKUP_BITS = 7;
constexpr int FIXED_DISTANCE_LOOKUP_BITS = 5;
constexpr int CODE_LENGTH_LOOKUP_BITS = 7;
constexpr int MAX_LITERAL_CODES = 286;
constexpr int MAX_DISTANCE_CODES = 30;

const uint16_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
// Symbols 257..287; 286 and 287 carry 99 extra bits, which makes them invalid.
const uint16_t LENGTH_BASE[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                  35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
const uint16_t LENGTH_EXTRA[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                   3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
const uint16_t DISTANCE_BASE[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint16_t DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint16_t BIT_MASK[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                               0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// A step's result while the block goes on; the others are InflateResults.
constexpr int KEEP_GOING = -1;
// Asking an exhausted source once is the look-ahead of a well-formed stream;
// asking again means the stream is cut short, and going on would only repeat
// its last byte.
constexpr uint32_t MAX_DRY_PULLS = 1;
// The fast path loads 8 bytes at a time and stays clear of the buffer's end.
constexpr uint32_t FAST_INPUT_MARGIN = 16;
// The fast path costs about a kilobyte of code; the Windows stub, whose every
// byte each self-extractor carries, is built without it (see CMakeLists.txt).
// The tests build the codec both ways.
#ifndef TOVRIN_FAST_INFLATE
#define TOVRIN_FAST_INFLATE 1
#endif
constexpr uint32_t WINDOW_SIZE = INFLATE_WINDOW_SIZE;
constexpr uint32_t WINDOW_MASK = WINDOW_SIZE - 1;

inline void drain_window(Inflater& d, uint32_t count) {
  if (count) d.sink->take(*d.sink, d.window, count);
}

// Out of line: it serves some twenty places on the exact path, while the
// fast path does the bulk of the work without it.
[[gnu::noinline]] bool need_bits(Inflater& d, unsigned n) {
  InflateSource& source = *d.source;
  while (d.bit_count < n) {
    if (source.avail > 0 || source.refill(source)) {
      --source.avail;
      d.input_byte = *source.next++;
    } else if (++d.dry_pulls > MAX_DRY_PULLS) {
      return false;
    }
    d.bit_buffer |= static_cast<uint32_t>(d.input_byte) << d.bit_count;
    d.bit_count += 8;
  }
  return true;
}

inline void drop_bits(Inflater& d, unsigned n) {
  d.bit_buffer >>= n;
  d.bit_count -= n;
}

inline void put_window_byte(Inflater& d, uint8_t byte) {
  d.window[d.window_pos++] = byte;
  if (d.window_pos == WINDOW_SIZE) {
    drain_window(d, WINDOW_SIZE);
    d.window_pos = 0;
  }
}

// Copies `length` bytes from `distance` back, in pieces that end at the window's
// end, where the window is drained. A distance beyond what this stream has
// produced reads what the window holds there. Returns the new write position.
// One copy of it serves both paths; the fast path copies the common cases itself.
[[gnu::noinline]] uint32_t copy_match(Inflater& d, uint32_t pos, uint32_t distance, uint32_t length) {
  uint8_t* const w = d.window;
  uint32_t source = (pos - distance) & WINDOW_MASK;
  while (length > 0) {
    uint32_t piece = WINDOW_SIZE - (source > pos ? source : pos);
    if (piece > length) piece = length;
    length -= piece;
    uint8_t* to = w + pos;
    const uint8_t* from = w + source;
    pos += piece;
    source = (source + piece) & WINDOW_MASK;
    if (from > to || to - from >= static_cast<ptrdiff_t>(piece)) {
      memmove(to, from, piece);
    } else if (to - from >= 8) {
      // Each 8-byte chunk reads only bytes already final.
      for (; piece >= 8; piece -= 8, to += 8, from += 8) memcpy(to, from, 8);
      while (piece--) *to++ = *from++;
    } else {
      while (piece--) *to++ = *from++;
    }
    if (pos == WINDOW_SIZE) {
      drain_window(d, WINDOW_SIZE);
      pos = 0;
    }
  }
  return pos;
}

inline uint64_t load_le64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

#if TOVRIN_FAST_INFLATE
// Decodes codes straight from the source's buffer until the end of the block,
// an error, or the buffer's margin. Entry: source.avail >= FAST_INPUT_MARGIN.
// Each round refills the bit word to at least 56 bits, enough for the longest
// length and distance with their extra bits (15 + 5 + 15 + 13).
int decode_codes_fast(Inflater& d, CodeTable literals, CodeTable distances, unsigned literal_bits,
                      unsigned distance_bits) {
  InflateSource& source = *d.source;
  const CodeEntry* const arena = d.tables;
  const CodeEntry* const lt = arena + literals;
  const uint8_t* in = source.next;
  const uint8_t* const in_start = in;
  const uint8_t* const in_end = in + source.avail;
  uint64_t bits = d.bit_buffer;
  unsigned held = d.bit_count;
  // How many bits past the consumed ones the exact path would hold: the
  // largest look-ahead asked for since, less what was consumed after it.
  unsigned reach = d.bit_count;
  uint32_t pos = d.window_pos;
  const uint32_t literal_mask = BIT_MASK[literal_bits];
  const uint32_t distance_mask = BIT_MASK[distance_bits];
  int result = KEEP_GOING;

#define FAST_NEED(n) (reach = reach > (n) ? reach : (n))
#define FAST_DROP(n) (bits >>= (n), held -= (n), reach -= (n))

  while (in_end - in >= 8) {
    bits |= load_le64(in) << held;
    in += (63 - held) >> 3;
    held |= 56;

    FAST_NEED(literal_bits);
    CodeEntry e = lt[bits & literal_mask];
    while (e.op > OP_LITERAL) {
      if (e.op == OP_INVALID) {
        result = INFLATE_BAD_DATA;
        goto done;
      }
      FAST_DROP(e.bits);
      unsigned n = e.op - OP_LITERAL;
      FAST_NEED(n);
      e = arena[e.value + (bits & BIT_MASK[n])];
    }
    FAST_DROP(e.bits);
    if (e.op == OP_LITERAL) {
      d.window[pos++] = static_cast<uint8_t>(e.value);
      if (pos == WINDOW_SIZE) {
        drain_window(d, WINDOW_SIZE);
        pos = 0;
      }
      continue;
    }
    if (e.op == OP_END_OF_BLOCK) {
      result = INFLATE_OK;
      goto done;
    }
    unsigned n = e.op;
    FAST_NEED(n);
    uint32_t length = e.value + static_cast<uint32_t>(bits & BIT_MASK[n]);
    FAST_DROP(n);

    if (distances == NO_TABLE) {
      result = INFLATE_BAD_DATA;
      goto done;
    }
    FAST_NEED(distance_bits);
    e = arena[distances + (bits & distance_mask)];
    while (e.op > OP_LITERAL) {
      if (e.op == OP_INVALID) {
        result = INFLATE_BAD_DATA;
        goto done;
      }
      FAST_DROP(e.bits);
      unsigned m = e.op - OP_LITERAL;
      FAST_NEED(m);
      e = arena[e.value + (bits & BIT_MASK[m])];
    }
    FAST_DROP(e.bits);
    n = e.op;
    FAST_NEED(n);
    uint32_t distance = e.value + static_cast<uint32_t>(bits & BIT_MASK[n]);
    FAST_DROP(n);

    if (pos + length < WINDOW_SIZE && distance <= pos && distance >= 8) {
      uint8_t* to = d.window + pos;
      const uint8_t* from = to - distance;
      pos += length;
      if (distance >= length) {
        memcpy(to, from, length);
      } else {
        for (; length >= 8; length -= 8, to += 8, from += 8) memcpy(to, from, 8);
        while (length--) *to++ = *from++;
      }
    } else {
      pos = copy_match(d, pos, distance, length);
    }
  }
#undef FAST_NEED
#undef FAST_DROP

done:
  // Keep what the exact path would hold: whole bytes up to the reach, counted
  // from the byte boundary below the consumed bits.
  unsigned partial = (0u - held) & 7;
  unsigned exact_held = ((partial + reach + 7) & ~7u) - partial;
  in -= (held - exact_held) >> 3;
  d.bit_buffer = static_cast<uint32_t>(bits & ((uint64_t{1} << exact_held) - 1));
  d.bit_count = exact_held;
  if (in > in_start) d.input_byte = in[-1];
  source.next = in;
  source.avail = static_cast<uint32_t>(in_end - in);
  d.window_pos = pos;
  return result;
}
#endif

// Looks a code up, following links. False for an invalid code or dry input.
inline bool exact_lookup(Inflater& d, CodeTable table, unsigned width, CodeEntry& e) {
  if (!need_bits(d, width)) return false;
  e = d.tables[table + (d.bit_buffer & BIT_MASK[width])];
  while (e.op > OP_LITERAL) {
    if (e.op == OP_INVALID) return false;
    drop_bits(d, e.bits);
    unsigned n = e.op - OP_LITERAL;
    if (!need_bits(d, n)) return false;
    e = d.tables[e.value + (d.bit_buffer & BIT_MASK[n])];
  }
  drop_bits(d, e.bits);
  return true;
}

// One literal, one match or the end of the block, a byte at a time.
int decode_one_code(Inflater& d, CodeTable literals, CodeTable distances, unsigned literal_bits,
                    unsigned distance_bits) {
  CodeEntry e;
  if (!exact_lookup(d, literals, literal_bits, e)) return INFLATE_BAD_DATA;
  if (e.op == OP_LITERAL) {
    put_window_byte(d, static_cast<uint8_t>(e.value));
    return KEEP_GOING;
  }
  if (e.op == OP_END_OF_BLOCK) return INFLATE_OK;
  if (!need_bits(d, e.op)) return INFLATE_BAD_DATA;
  uint32_t length = e.value + (d.bit_buffer & BIT_MASK[e.op]);
  drop_bits(d, e.op);

  if (distances == NO_TABLE || !exact_lookup(d, distances, distance_bits, e)) return INFLATE_BAD_DATA;
  if (!need_bits(d, e.op)) return INFLATE_BAD_DATA;
  uint32_t distance = e.value + (d.bit_buffer & BIT_MASK[e.op]);
  drop_bits(d, e.op);
  d.window_pos = copy_match(d, d.window_pos, distance, length);
  return KEEP_GOING;
}

// Decodes codes until the end of the block (INFLATE_OK) or an invalid code.
int decode_codes(Inflater& d, CodeTable literals, CodeTable distances, int literal_bits, int distance_bits) {
  if (literals == NO_TABLE) return INFLATE_BAD_DATA;
  for (;;) {
    int result;
#if TOVRIN_FAST_INFLATE
    if (d.source->avail >= FAST_INPUT_MARGIN) {
      result = decode_codes_fast(d, literals, distances, literal_bits, distance_bits);
      if (result != KEEP_GOING) return result;
    }
#endif
    result = decode_one_code(d, literals, distances, literal_bits, distance_bits);
    if (result != KEEP_GOING) return result;
  }
}

// A stored block never reads ahead: any pull from an exhausted source while
// reading one means the stream was cut short.
int decode_stored_block(Inflater& d) {
  InflateSource& source = *d.source;
  const uint32_t dry_before = d.dry_pulls;
  drop_bits(d, d.bit_count % 8);
  if (!need_bits(d, 16) || d.dry_pulls != dry_before) return INFLATE_BAD_DATA;
  uint32_t length = d.bit_buffer & 0xFFFF;
  drop_bits(d, 16);
  if (!need_bits(d, 16) || d.dry_pulls != dry_before) return INFLATE_BAD_DATA;
  if (length != (~d.bit_buffer & 0xFFFF)) return INFLATE_BAD_DATA;
  drop_bits(d, 16);

  // Whole bytes still held come first; the rest moves straight from the
  // source's buffer, which is what pulling them one by one would deliver.
  for (; length > 0 && d.bit_count >= 8; --length) {
    put_window_byte(d, static_cast<uint8_t>(d.bit_buffer));
    drop_bits(d, 8);
  }
  while (length > 0) {
    if (source.avail > 0) {
      uint32_t piece = WINDOW_SIZE - d.window_pos;
      if (piece > length) piece = length;
      if (piece > source.avail) piece = source.avail;
      memcpy(d.window + d.window_pos, source.next, piece);
      source.next += piece;
      source.avail -= piece;
      d.input_byte = source.next[-1];
      length -= piece;
      d.window_pos += piece;
      if (d.window_pos == WINDOW_SIZE) {
        drain_window(d, WINDOW_SIZE);
        d.window_pos = 0;
      }
    } else {
      if (!need_bits(d, 8) || d.dry_pulls != dry_before) return INFLATE_BAD_DATA;
      put_window_byte(d, static_cast<uint8_t>(d.bit_buffer));
      drop_bits(d, 8);
      --length;
    }
  }
  return INFLATE_OK;
}

int decode_fixed_block(Inflater& d) {
  uint16_t lengths[288];
  int i = 0;
  for (; i < 144; ++i) lengths[i] = 8;
  for (; i < 256; ++i) lengths[i] = 9;
  for (; i < 280; ++i) lengths[i] = 7;
  for (; i < 288; ++i) lengths[i] = 8;
  CodeTable literals, distances;
  int literal_bits = FIXED_LITERAL_LOOKUP_BITS;
  int result = build_code_table(d, lengths, 288, 257, LENGTH_BASE, LENGTH_EXTRA, literals, literal_bits);
  if (result != 0) return result;

  for (i = 0; i < 30; ++i) lengths[i] = 5;
  int distance_bits = FIXED_DISTANCE_LOOKUP_BITS;
  // Two of the 32 five-bit codes are unused, so this code is incomplete.
  result = build_code_table(d, lengths, 30, 0, DISTANCE_BASE, DISTANCE_EXTRA, distances, distance_bits);
  if (result > 1) {
    release_code_tables(d, literals);
    return result;
  }
  result = decode_codes(d, literals, distances, literal_bits, distance_bits);
  release_code_tables(d, literals);
  return result;
}

int decode_dynamic_block(Inflater& d) {
  if (!need_bits(d, 5)) return INFLATE_BAD_DATA;
  const int hlit = 257 + static_cast<int>(d.bit_buffer & 0x1F);
  drop_bits(d, 5);
  if (!need_bits(d, 5)) return INFLATE_BAD_DATA;
  const int hdist = 1 + static_cast<int>(d.bit_buffer & 0x1F);
  drop_bits(d, 5);
  if (!need_bits(d, 4)) return INFLATE_BAD_DATA;
  const int hclen = 4 + static_cast<int>(d.bit_buffer & 0x0F);
  drop_bits(d, 4);
  if (hlit > MAX_LITERAL_CODES || hdist > MAX_DISTANCE_CODES) return INFLATE_BAD_DATA;

  uint16_t lengths[MAX_LITERAL_CODES + MAX_DISTANCE_CODES] = {};
  for (int j = 0; j < hclen; ++j) {
    if (!need_bits(d, 3)) return INFLATE_BAD_DATA;
    lengths[CODE_LENGTH_ORDER[j]] = static_cast<uint16_t>(d.bit_buffer & 7);
    drop_bits(d, 3);
  }

  CodeTable code_lengths;
  int width = CODE_LENGTH_LOOKUP_BITS;
  int result = build_code_table(d, lengths, 19, 19, nullptr, nullptr, code_lengths, width);
  if (result != 0) {
    release_code_tables(d, code_lengths);
    return result;
  }
  if (code_lengths == NO_TABLE) return INFLATE_BAD_DATA;

  // The code-length code reads its slots by value alone: a lone 1-bit code
  // answers both bit patterns with its symbol.
  const int total = hlit + hdist;
  int previous = 0;
  for (int i = 0; i < total;) {
    if (!need_bits(d, width)) {
      release_code_tables(d, code_lengths);
      return INFLATE_BAD_DATA;
    }
    CodeEntry e = d.tables[code_lengths + (d.bit_buffer & BIT_MASK[width])];
    drop_bits(d, e.bits);
    int v = e.value;
    if (v < 16) {
      lengths[i++] = static_cast<uint16_t>(v);
      previous = v;
      continue;
    }
    int extra = v == 16 ? 2 : v == 17 ? 3 : 7;
    if (!need_bits(d, extra)) {
      release_code_tables(d, code_lengths);
      return INFLATE_BAD_DATA;
    }
    int repeat = (v == 18 ? 11 : 3) + static_cast<int>(d.bit_buffer & BIT_MASK[extra]);
    drop_bits(d, extra);
    if (i + repeat > total) {
      release_code_tables(d, code_lengths);
      return INFLATE_BAD_DATA;
    }
    if (v != 16) previous = 0;
    while (repeat--) lengths[i++] = static_cast<uint16_t>(previous);
  }
  release_code_tables(d, code_lengths);

  CodeTable literals, distances;
  int literal_bits = LITERAL_LOOKUP_BITS;
  result = build_code_table(d, lengths, hlit, 257, LENGTH_BASE, LENGTH_EXTRA, literals, literal_bits);
  if (result != 0) {
    release_code_tables(d, literals);
    return result;
  }
  int distance_bits = DISTANCE_LOOKUP_BITS;
  result = build_code_table(d, lengths + hlit, hdist, 0, DISTANCE_BASE, DISTANCE_EXTRA, distances, distance_bits);
  if (result != 0) {
    release_code_tables(d, literals);
    return result;
  }
  result = decode_codes(d, literals, distances, literal_bits, distance_bits);
  release_code_tables(d, literals);
  return result;
}

int decode_block(Inflater& d, int& final_block) {
  if (!need_bits(d, 1)) return INFLATE_BAD_DATA;
  final_block = static_cast<int>(d.bit_buffer & 1);
  drop_bits(d, 1);
  if (!need_bits(d, 2)) return INFLATE_BAD_DATA;
  const unsigned type = d.bit_buffer & 3;
  drop_bits(d, 2);
  switch (type) {
    case 0: return decode_stored_block(d);
    case 1: return decode_fixed_block(d);
    case 2: return decode_dynamic_block(d);
    default: return INFLATE_BAD_BLOCK;
  }
}

}  // namespace

InflateResult inflate_stream(Inflater& d, InflateSource& source, InflateSink& sink) {
  d.source = &source;
  d.sink = &sink;
  d.window_pos = 0;
  d.bit_buffer = 0;
  d.bit_count = 0;
  d.dry_pulls = 0;
  d.tables_used = 0;
  int final_block = 0;
  do {
    int result = decode_block(d, final_block);
    if (result != INFLATE_OK) return static_cast<InflateResult>(result);
  } while (!final_block);
  drain_window(d, d.window_pos);
  return INFLATE_OK;
}
