// Raw Deflate decoding into the sliding window.
//
// Format notes. Bits are taken from the stream lowest first. The decoder asks
// the byte source for a byte only when the next step needs more bits than it
// holds ("need"), and consumes bits once a step has used them ("drop"). So at
// the end of a well-formed stream it has asked for at most one byte more than
// the stream has: the look-ahead of the last code's table lookup.
//
// Three configurations decode codes, chosen at build time.
// - The exact path (TOVRIN_FAST_INFLATE=0) pulls one byte at a time from the
//   source and looks codes up in tables of 9 and 6 bits. The tests hold the
//   others to it.
// - The compact fast path (TOVRIN_FAST_INFLATE=1, TOVRIN_INFLATE_BITBUF_32=1,
//   the Windows stub's) decodes from the same tables into a 32-bit bit
//   buffer loaded a word at a time while the input buffer holds a margin of
//   bytes; it leaves every code it cannot finish to the exact path.
// - The wide fast path (TOVRIN_FAST_INFLATE=1, the console build's) loads a
//   64-bit bit buffer, looks codes up in wider tables whose entries also
//   carry each code's extra bits, decodes several literals per load, and
//   copies matches a word at a time. It tracks how far past the consumed bits
//   the exact path would have looked (`reach`, which each table entry carries
//   for its code), so that on leaving it hands back the bytes the exact path
//   would not yet have pulled. Near the buffer's end it goes on one code at a
//   time from the same tables, pulling bytes as the exact path would.
// All are one decoder as far as anyone outside can tell: the same output, the
// same results, the same input consumed.
#include "codec/inflate.h"

#include <cstddef>
#include <cstring>

#include "codec/byte_order.h"
#include "codec/code_table.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#endif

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
// The wide path costs several kilobytes of code, which the Windows stub,
// whose every byte each self-extractor carries, has no room for; it takes
// the compact one (see CMakeLists.txt). The tests build every configuration.
#ifndef TOVRIN_FAST_INFLATE
#define TOVRIN_FAST_INFLATE 1
#endif
#ifndef TOVRIN_INFLATE_BITBUF_32
#define TOVRIN_INFLATE_BITBUF_32 0
#endif
#define TOVRIN_WIDE_INFLATE (TOVRIN_FAST_INFLATE && !TOVRIN_INFLATE_BITBUF_32)
constexpr uint32_t WINDOW_SIZE = INFLATE_WINDOW_SIZE;
constexpr uint32_t WINDOW_MASK = WINDOW_SIZE - 1;
[[maybe_unused]] constexpr uint32_t MAX_MATCH = 258;  // the fast path's bound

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

// Puts a byte at `pos`, draining the window when it fills. Returns the new
// write position.
inline uint32_t put_byte(Inflater& d, uint32_t pos, uint8_t byte) {
  d.window[pos++] = byte;
  if (pos == WINDOW_SIZE) {
    drain_window(d, WINDOW_SIZE);
    pos = 0;
  }
  return pos;
}

inline void put_window_byte(Inflater& d, uint8_t byte) { d.window_pos = put_byte(d, d.window_pos, byte); }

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
    // A word at a time where each word reads only bytes already final (the
    // source ahead of the output, or a word or more behind it), then bytes.
    // Matches are short: a call into the C library would cost more.
    if (from > to || to - from >= 4)
      for (; piece >= 4; piece -= 4, to += 4, from += 4) memcpy(to, from, 4);
    while (piece--) *to++ = *from++;
    if (pos == WINDOW_SIZE) {
      drain_window(d, WINDOW_SIZE);
      pos = 0;
    }
  }
  return pos;
}

#if TOVRIN_FAST_INFLATE
// Leaves the bits and bytes as the exact path would hold them, having
// consumed what `held` leaves and looked `reach` bits past it: whole bytes up
// to the reach, counted from the byte boundary below the consumed bits; the
// rest goes back to the source's buffer.
template <typename Bits>
void hand_back(Inflater& d, const uint8_t* in, Bits bits, unsigned held, unsigned reach) {
  InflateSource& source = *d.source;
  const unsigned partial = (0u - held) & 7;
  const unsigned exact_held = ((partial + reach + 7) & ~7u) - partial;
  in -= (held - exact_held) >> 3;
  d.bit_buffer = static_cast<uint32_t>(bits & ((Bits{1} << exact_held) - 1));
  d.bit_count = exact_held;
  if (in > source.next) d.input_byte = in[-1];
  source.avail -= static_cast<uint32_t>(in - source.next);
  source.next = in;
}
#endif

#if TOVRIN_WIDE_INFLATE
using BitBuffer = uint64_t;
inline BitBuffer load_bits(const uint8_t* p) { return load_le64(p); }
constexpr unsigned BITBUF_BITS = sizeof(BitBuffer) * 8;
// A refill leaves at least this many bits, and every bit of the buffer is the
// stream's (or zero above what was consumed).
constexpr unsigned REFILL_BITS = BITBUF_BITS - 8;
// Literals decoded per round: the lookup after each needs a first level's
// width of the bits held.
constexpr int LITERALS_PER_ROUND = static_cast<int>(REFILL_BITS) / FAST_LITERAL_BITS - 1;
// Between two checks of the margin, a round refills at its end and after a
// long length code. Each refill advances at most the buffer's bytes less one
// and loads a buffer's bytes.
constexpr uint32_t REFILLS_PER_ROUND = 2;
constexpr uint32_t FAST_INPUT_MARGIN = REFILLS_PER_ROUND * (sizeof(BitBuffer) - 1) + sizeof(BitBuffer);
// A match's copy may write up to this many bytes past its end.
constexpr uint32_t MATCH_SPILL = 40;
// A round writes a few literals or a match, and its spill, past a position
// inside the window.
static_assert(LITERALS_PER_ROUND + MAX_MATCH + MATCH_SPILL <= INFLATE_WINDOW_SLACK);
// One refill serves a length code of the first level with its extra bits
// (11 + 5), the longest distance with its extra bits (15 + 13), and the next
// lookup.
static_assert(REFILL_BITS >= FAST_LITERAL_BITS + 5 + 15 + 13 + FAST_LITERAL_BITS);
// Repeats of a pattern shorter than a word go out a whole number of periods
// at a time.
const uint8_t PATTERN_STEP[8] = {0, 8, 8, 6, 8, 5, 6, 7};

// Copies `length` bytes to `to` from `from`, which lies at least a word before
// or after it: five words whatever the length, so that most matches take no
// branch that depends on their length, then a word at a time. Each word read
// holds only bytes already final, as the copy runs forward and a source
// behind lies at least a word behind. It writes up to MATCH_SPILL bytes past
// the end (see Shadow).
inline void copy_words(uint8_t* to, const uint8_t* from, uint32_t length) {
  uint8_t* const end = to + length;
  memcpy(to, from, 8);
  memcpy(to + 8, from + 8, 8);
  memcpy(to + 16, from + 16, 8);
  memcpy(to + 24, from + 24, 8);
  memcpy(to + 32, from + 32, 8);
  to += 40;
  from += 40;
  while (to < end) {
    memcpy(to, from, 8);
    to += 8;
    from += 8;
  }
}

// Repeats the `distance` bytes before `to` (distance 1 to 7) over `length`
// bytes, a word at a time, spilling as copy_words does.
inline void repeat_pattern(uint8_t* to, uint32_t distance, uint32_t length) {
  uint8_t* const end = to + length;
  // Only the first `distance` bytes of the load are already final.
  uint64_t pattern = load_le64(to - distance) & ((uint64_t{1} << (8 * distance)) - 1);
  for (uint32_t have = distance; have < 8; have *= 2) pattern |= pattern << (8 * have);
  const uint32_t step = PATTERN_STEP[distance];
  store_le64(to, pattern);
  store_le64(to + step, pattern);
  store_le64(to + 2 * step, pattern);
  store_le64(to + 3 * step, pattern);
  to += 4 * step;
  while (to < end) {
    store_le64(to, pattern);
    to += step;
  }
}

// What lay in the window just ahead of the write position before the copies'
// spill (see copy_words) fell on it: those bytes are still the window's
// oldest, which a distance of nearly the window's size reads and which stay
// there for the next stream. Copying a few kilobytes at a time costs far
// less than saving and restoring the spill of every match.
constexpr uint32_t SHADOW_SIZE = 2048;
// A round writes within this many bytes of where it starts.
constexpr uint32_t ROUND_REACH = LITERALS_PER_ROUND + MAX_MATCH + MATCH_SPILL;
static_assert(ROUND_REACH + MATCH_SPILL <= SHADOW_SIZE);
struct Shadow {
  uint8_t bytes[SHADOW_SIZE];
  // The window position of bytes[0].
  const uint8_t* at;
};

// Opaque to the compiler, so that it leaves the copy to the C library, whose
// wide moves beat the string instructions it would put in place.
#if defined(__clang__)
[[gnu::noinline]]
#else
[[gnu::noipa]]
#endif
void copy_bytes(uint8_t* to, const uint8_t* from, size_t count) { memcpy(to, from, count); }

// Copies the window ahead of `out` (to its end at most), which must hold
// what it should. Returns the position past which a round could spill
// beyond the copy.
inline uint8_t* take_shadow(Shadow& shadow, uint8_t* out, uint8_t* window_end) {
  const size_t room = static_cast<size_t>(window_end - out);
  copy_bytes(shadow.bytes, out, room < SHADOW_SIZE ? room : SHADOW_SIZE);
  shadow.at = out;
  return room > SHADOW_SIZE - ROUND_REACH ? out + (SHADOW_SIZE - ROUND_REACH) : window_end;
}

// Puts back what a spill may have overwritten after `out`.
inline void put_back_spill(const Shadow& shadow, uint8_t* out, uint8_t* window_end) {
  const size_t room = static_cast<size_t>(window_end - out);
  memcpy(out, shadow.bytes + (out - shadow.at), room < MATCH_SPILL ? room : MATCH_SPILL);
}

// Makes the window whole after rounds that wrote up to `out`: a full window
// goes to the sink and what was written past its end moves to the front;
// otherwise what the last spill overwrote is put back. Returns the new `out`.
inline uint8_t* settle_window(Inflater& d, const Shadow& shadow, uint8_t* out) {
  uint8_t* const window_end = d.window + WINDOW_SIZE;
  if (out < window_end) {
    put_back_spill(shadow, out, window_end);
    return out;
  }
  drain_window(d, WINDOW_SIZE);
  out -= WINDOW_SIZE;
  memcpy(d.window, window_end, static_cast<size_t>(out - d.window));
  return out;
}

// Stands in for a block's missing distance code, so that the loop needs no
// test of its own: every slot is an invalid code that looks no further.
struct MissingDistanceTable {
  TableSlot slots[1u << FAST_DISTANCE_BITS];
  constexpr MissingDistanceTable() : slots{} {
    for (TableSlot& slot : slots) slot.fast = FAST_EXCEPTIONAL;
  }
};
constexpr MissingDistanceTable MISSING_DISTANCES;

// The extra bits of a length or distance entry, from the buffer before the
// entry's bits were dropped.
inline uint32_t extra_value(BitBuffer before, uint32_t e) {
  return static_cast<uint32_t>((before & ((BitBuffer{1} << fast_drop(e)) - 1)) >> fast_length(e));
}

// Decodes codes straight from the source's buffer until the end of the block,
// an error, or the buffer's margin. Entry: source.avail >= FAST_INPUT_MARGIN.
//
// Each round starts with a refilled buffer and the table entry of the next
// code already loaded; it ends by loading the entry after it before the
// refill, so that the refill stays off the chain of lookups. `held` counts
// the bits held in its low bits only: it takes whole entries off, and only
// the low bits of an entry are its bits to drop. Inlined into the copies
// that decode_codes_fast chooses from, each out of line, so that its state
// keeps to the registers.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TOVRIN_FAST_X86 1
#else
#define TOVRIN_FAST_X86 0
#endif
// GCC would vectorize the copy loops, which only adds tests to every match:
// matches are short.
#if defined(__GNUC__) && !defined(__clang__)
#define TOVRIN_SCALAR_LOOPS __attribute__((optimize("no-tree-vectorize")))
#else
#define TOVRIN_SCALAR_LOOPS
#endif

[[gnu::always_inline]] TOVRIN_SCALAR_LOOPS inline int decode_codes_fast_body(Inflater& d, const FastCode& literals,
                                                                              const FastCode& distances) {
  InflateSource& source = *d.source;
  const TableSlot* const lt = d.tables + literals.first;
  const TableSlot* const dt =
      distances.first == NO_TABLE ? MISSING_DISTANCES.slots : d.tables + distances.first;
  const uint8_t* in = source.next;
  const uint8_t* const in_limit = in + source.avail - FAST_INPUT_MARGIN;
  uint8_t* const w = d.window;
  uint8_t* const window_end = w + WINDOW_SIZE;
  uint8_t* out = w + d.window_pos;
  Shadow shadow;
  uint8_t* round_limit = take_shadow(shadow, out, window_end);
  BitBuffer bits = d.bit_buffer;
  unsigned held = d.bit_count;
  // How far the exact path would have looked, in bits from the first bit
  // held on entry: it holds up to the largest look-ahead it asked for, which
  // on entry is what it held. A literal's look-ahead is left out: it stays
  // short of the first level's width, which the exact path asks for next
  // whatever follows, so it never decides how far the exact path reads.
  const uint8_t* const in_start = in;
  const int64_t held_start = held;
  int64_t look = held_start;
  // A length code's look-ahead is left out too, unless the distance code
  // turns out invalid: whatever code comes next asks for a first level's
  // width. So is a distance code's while the distance tables' first level is
  // no wider than the literal/length tables'.
  const bool note_distances = distances.exact_bits > literals.exact_bits;
  uint32_t length_entry;
  constexpr BitBuffer LITERAL_MASK = (BitBuffer{1} << FAST_LITERAL_BITS) - 1;
  constexpr BitBuffer DISTANCE_MASK = (BitBuffer{1} << FAST_DISTANCE_BITS) - 1;
  constexpr unsigned HELD_MASK = BITBUF_BITS - 1;
  int result = KEEP_GOING;
  uint32_t e, length;

#define FAST_REFILL()                                                     \
  do {                                                                    \
    bits |= load_bits(in) << (held & HELD_MASK);                          \
    const unsigned bytes_ = (~held & HELD_MASK) >> 3;                     \
    in += bytes_;                                                         \
    held |= REFILL_BITS;                                                  \
  } while (0)
// The bits consumed, counted as `look` is.
#define FAST_CONSUMED() (held_start + 8 * (in - in_start) - static_cast<int64_t>(held & HELD_MASK))
// The exact path looked `past` bits beyond the bits consumed so far.
#define FAST_LOOK_PAST(past)                                              \
  do {                                                                    \
    const int64_t to_ = FAST_CONSUMED() + (past);                         \
    look = look > to_ ? look : to_;                                       \
  } while (0)
// The exact path's look-ahead for the entry, before it is consumed.
#define FAST_LOOK_AHEAD(entry) FAST_LOOK_PAST(fast_reach(entry))
#define FAST_DROP(entry)                                                  \
  do {                                                                    \
    bits >>= (entry) & FAST_DROP_MASK;                                    \
    held -= (entry);                                                      \
  } while (0)
// The same once the entry is consumed: it carries how far beyond.
#define FAST_NOTE(entry) FAST_LOOK_PAST(fast_beyond(entry))
#define FAST_CONSUME(entry)                                               \
  do {                                                                    \
    FAST_DROP(entry);                                                     \
    FAST_NOTE(entry);                                                     \
  } while (0)
// An invalid code: the exact path looked ahead for it and stopped.
#define FAST_INVALID(entry)                                               \
  do {                                                                    \
    FAST_LOOK_AHEAD(entry);                                               \
    result = INFLATE_BAD_DATA;                                            \
    goto done;                                                            \
  } while (0)

  FAST_REFILL();
  e = lt[bits & LITERAL_MASK].fast;
  for (;;) {
    if (e & FAST_LITERAL) {
      // Each lookup after a literal still has a first level's bits.
      int n = 0;
      do {
        const uint32_t literal = fast_value(e);
        FAST_DROP(e);
        e = lt[bits & LITERAL_MASK].fast;
        *out++ = static_cast<uint8_t>(literal);
      } while ((e & FAST_LITERAL) && ++n < LITERALS_PER_ROUND);
      goto next_round;
    }
    if (e & FAST_EXCEPTIONAL) {
      if (fast_value(e) == 0) {
        if (fast_drop(e) == 0) FAST_INVALID(e);
        FAST_CONSUME(e);
        result = INFLATE_OK;
        goto done;
      }
      // A code longer than the first level: its sub-table.
      const TableSlot* const sub = lt + fast_value(e);
      const BitBuffer sub_mask = BIT_MASK[fast_length(e)];
      FAST_DROP(e);
      e = sub[bits & sub_mask].fast;
      if (e & FAST_LITERAL) {
        const uint32_t literal = fast_value(e);
        FAST_DROP(e);
        e = lt[bits & LITERAL_MASK].fast;
        *out++ = static_cast<uint8_t>(literal);
        goto next_round;
      }
      if (e & FAST_EXCEPTIONAL) {
        if (fast_drop(e) == 0) FAST_INVALID(e);
        FAST_CONSUME(e);
        result = INFLATE_OK;
        goto done;
      }
      {
        const BitBuffer before = bits;
        length_entry = e;
        FAST_DROP(e);
        length = fast_value(e) + extra_value(before, e);
      }
      // A long length code leaves too few bits for the longest distance.
      FAST_REFILL();
      goto have_length;
    }
    {
      const BitBuffer before = bits;
      length_entry = e;
      FAST_DROP(e);
      length = fast_value(e) + extra_value(before, e);
    }
  have_length:
    e = dt[bits & DISTANCE_MASK].fast;
    if (e & FAST_EXCEPTIONAL) {
      FAST_NOTE(length_entry);
      if (fast_value(e) == 0) FAST_INVALID(e);
      const TableSlot* const sub = dt + fast_value(e);
      const BitBuffer sub_mask = BIT_MASK[fast_length(e)];
      FAST_DROP(e);
      e = sub[bits & sub_mask].fast;
      if (e & FAST_EXCEPTIONAL) FAST_INVALID(e);
    }
    {
      const BitBuffer before = bits;
      FAST_DROP(e);
      if (note_distances) FAST_NOTE(e);
      const uint32_t distance = fast_value(e) + extra_value(before, e);
      e = lt[bits & LITERAL_MASK].fast;

      uint8_t* const to = out;
      const uint32_t pos = static_cast<uint32_t>(to - w);
      if (distance <= pos) {
        if (distance >= 8)
          copy_words(to, to - distance, length);
        else
          repeat_pattern(to, distance, length);
      } else if (WINDOW_SIZE - distance < MATCH_SPILL) {
        // Reading what may lie under the spill.
        put_back_spill(shadow, out, window_end);
        for (uint32_t k = 0; k < length; ++k) to[k] = w[(pos + k - distance) & WINDOW_MASK];
      } else if (distance >= 8) {
        // Reaching before the window's start: those bytes lie at its end, at
        // least a word ahead.
        const uint32_t first = distance - pos;
        if (first >= length) {
          copy_words(to, to + WINDOW_SIZE - distance, length);
        } else {
          copy_words(to, to + WINDOW_SIZE - distance, first);
          copy_words(to + first, w, length - first);
        }
      } else {
        for (uint32_t k = 0; k < length; ++k) to[k] = w[(pos + k - distance) & WINDOW_MASK];
      }
      out += length;
    }

    next_round:
    if (out >= round_limit) {
      out = settle_window(d, shadow, out);
      round_limit = take_shadow(shadow, out, window_end);
    }
    if (in > in_limit) break;
    FAST_REFILL();
  }
#undef FAST_REFILL
#undef FAST_CONSUME
#undef FAST_DROP
#undef FAST_NOTE
#undef FAST_LOOK_AHEAD
#undef FAST_LOOK_PAST
#undef FAST_INVALID

done:
  out = settle_window(d, shadow, out);
  held &= HELD_MASK;
  const int64_t ahead = look - FAST_CONSUMED();
#undef FAST_CONSUMED
  hand_back(d, in, bits, held, ahead > 0 ? static_cast<unsigned>(ahead) : 0);
  d.window_pos = static_cast<uint32_t>(out - w);
  return result;
}

// The code lengths of a dynamic block (decode_dynamic_block's loop) read
// straight from the source's buffer, which must hold `total` lengths' worth
// of bits past what a refill may hold, and a word: the most a length takes
// is 7 bits of code and 7 extra. Tracks the exact path's look-ahead as the
// fast loop does. Returns KEEP_GOING once all are read, or INFLATE_BAD_DATA.
constexpr uint32_t MOST_LENGTH_BITS = 14;
int read_code_lengths_fast(Inflater& d, CodeTable table, int width, uint16_t* lengths, int total) {
  const uint8_t* in = d.source->next;
  BitBuffer bits = d.bit_buffer;
  unsigned held = d.bit_count;
  // Bits consumed and looked at, from the first bit held on entry.
  unsigned consumed = 0, look = held;
  const TableSlot* const slots = d.tables + table;
  const BitBuffer mask = BIT_MASK[width];
  int result = KEEP_GOING, previous = 0;
  for (int i = 0; i < total;) {
    if (held < MOST_LENGTH_BITS) {
      bits |= load_bits(in) << held;
      in += (REFILL_BITS - held + 7) >> 3;
      held += ((REFILL_BITS - held + 7) >> 3) * 8;
    }
    if (consumed + width > look) look = consumed + width;
    const CodeEntry e = slots[bits & mask].code;
    bits >>= e.bits;
    held -= e.bits;
    consumed += e.bits;
    const int v = e.value;
    if (v < 16) {
      lengths[i++] = static_cast<uint16_t>(v);
      previous = v;
      continue;
    }
    const unsigned extra = v == 16 ? 2 : v == 17 ? 3 : 7;
    int repeat = (v == 18 ? 11 : 3) + static_cast<int>(bits & BIT_MASK[extra]);
    bits >>= extra;
    held -= extra;
    consumed += extra;
    if (consumed > look) look = consumed;
    if (i + repeat > total) {
      result = INFLATE_BAD_DATA;
      break;
    }
    if (v != 16) previous = 0;
    while (repeat--) lengths[i++] = static_cast<uint16_t>(previous);
  }
  hand_back(d, in, bits, held, look - consumed);
  return result;
}

#if TOVRIN_FAST_X86
// The same loop where the processor has BMI2: shifts by a register's count
// and masks of a register's width take one instruction each, and no flags.
[[gnu::noinline]] TOVRIN_SCALAR_LOOPS __attribute__((target("bmi2"))) int decode_codes_fast_bmi2(
    Inflater& d, const FastCode& literals, const FastCode& distances) {
  return decode_codes_fast_body(d, literals, distances);
}

bool processor_has_bmi2() {
  unsigned a, b, c, dx;
  return __get_cpuid_count(7, 0, &a, &b, &c, &dx) && (b & bit_BMI2);
}
#endif

[[gnu::noinline]] TOVRIN_SCALAR_LOOPS int decode_codes_fast_plain(Inflater& d, const FastCode& literals,
                                                                  const FastCode& distances) {
  return decode_codes_fast_body(d, literals, distances);
}

int decode_codes_fast(Inflater& d, const FastCode& literals, const FastCode& distances) {
#if TOVRIN_FAST_X86
  // CPUID traps to the hypervisor in a virtual machine: asked once.
  static const bool bmi2 = processor_has_bmi2();
  if (bmi2) return decode_codes_fast_bmi2(d, literals, distances);
#endif
  return decode_codes_fast_plain(d, literals, distances);
}

// Looks a code up in a fast table, pulling bytes as the exact path would: its
// first level's width first, then a byte at a time while the entry found may
// still depend on bits not yet held. `skipped` is the first level's width
// when the entry lies in a sub-table, else 0.
bool careful_lookup(Inflater& d, const FastCode& code, uint32_t& entry, unsigned& skipped) {
  if (!need_bits(d, code.exact_bits)) return false;
  for (;;) {
    uint32_t e = d.tables[code.first + (d.bit_buffer & BIT_MASK[code.fast_bits])].fast;
    skipped = 0;
    if ((e & FAST_EXCEPTIONAL) && fast_value(e) != 0) {
      skipped = code.fast_bits;
      e = d.tables[code.first + fast_value(e) + ((d.bit_buffer >> skipped) & BIT_MASK[fast_length(e)])].fast;
    }
    if (skipped + fast_length(e) <= d.bit_count) {
      entry = e;
      return true;
    }
    if (!need_bits(d, d.bit_count + 1)) return false;
  }
}

// Asks for the rest of what the exact path would have looked at for the code
// and drops the code. False for an invalid code or dry input; `extra` is the
// count of extra bits that follow.
bool careful_take(Inflater& d, uint32_t e, unsigned skipped, unsigned& extra) {
  const unsigned drop = skipped + fast_drop(e);
  const unsigned ahead = skipped + fast_reach(e);
  const unsigned length = skipped + fast_length(e);
  // Beyond the code and its extra bits, the exact path only ever looked
  // ahead for the code: the most is a code's longest length.
  if (ahead > drop && !need_bits(d, ahead)) return false;
  if ((e & FAST_EXCEPTIONAL) && fast_drop(e) == 0) return false;
  drop_bits(d, length);
  extra = drop - length;
  return true;
}

// One literal, one match or the end of the block, a byte at a time.
int decode_one_code(Inflater& d, const FastCode& literals, const FastCode& distances) {
  uint32_t e;
  unsigned skipped, extra;
  if (!careful_lookup(d, literals, e, skipped) || !careful_take(d, e, skipped, extra)) return INFLATE_BAD_DATA;
  if (e & FAST_LITERAL) {
    put_window_byte(d, static_cast<uint8_t>(fast_value(e)));
    return KEEP_GOING;
  }
  if (e & FAST_EXCEPTIONAL) return INFLATE_OK;
  if (!need_bits(d, extra)) return INFLATE_BAD_DATA;
  const uint32_t length = fast_value(e) + (d.bit_buffer & BIT_MASK[extra]);
  drop_bits(d, extra);

  if (distances.first == NO_TABLE || !careful_lookup(d, distances, e, skipped) ||
      !careful_take(d, e, skipped, extra) || !need_bits(d, extra))
    return INFLATE_BAD_DATA;
  const uint32_t distance = fast_value(e) + (d.bit_buffer & BIT_MASK[extra]);
  drop_bits(d, extra);
  d.window_pos = copy_match(d, d.window_pos, distance, length);
  return KEEP_GOING;
}

// Decodes codes until the end of the block (INFLATE_OK) or an invalid code.
int decode_codes(Inflater& d, const FastCode& literals, const FastCode& distances) {
  if (literals.first == NO_TABLE) return INFLATE_BAD_DATA;
  for (;;) {
    int result;
    if (d.source->avail >= FAST_INPUT_MARGIN) {
      result = decode_codes_fast(d, literals, distances);
      if (result != KEEP_GOING) return result;
    }
    result = decode_one_code(d, literals, distances);
    if (result != KEEP_GOING) return result;
  }
}

// Builds the block's fast tables and decodes its codes. The fixed distance
// code is incomplete, which only it may be.
int decode_huffman_block(Inflater& d, const uint16_t* lengths, int literal_count, const uint16_t* distance_lengths,
                         int distance_count, int literal_bits, int distance_bits, int worst_distance_result) {
  FastCode literals = {NO_TABLE, FAST_LITERAL_BITS, literal_bits};
  int result = build_fast_table(d, lengths, literal_count, 257, LENGTH_BASE, LENGTH_EXTRA, literals);
  if (result != 0) {
    release_code_tables(d, literals.first);
    return result;
  }
  FastCode distances = {NO_TABLE, FAST_DISTANCE_BITS, distance_bits};
  result = build_fast_table(d, distance_lengths, distance_count, 0, DISTANCE_BASE, DISTANCE_EXTRA, distances);
  if (result > worst_distance_result) {
    release_code_tables(d, literals.first);
    return result;
  }
  result = decode_codes(d, literals, distances);
  release_code_tables(d, literals.first);
  return result;
}
#else
// Looks a code up, following links. False for an invalid code or dry input.
inline bool exact_lookup(Inflater& d, CodeTable table, unsigned width, CodeEntry& e) {
  if (!need_bits(d, width)) return false;
  e = d.tables[table + (d.bit_buffer & BIT_MASK[width])].code;
  while (e.op > OP_LITERAL) {
    if (e.op == OP_INVALID) return false;
    drop_bits(d, e.bits);
    unsigned n = e.op - OP_LITERAL;
    if (!need_bits(d, n)) return false;
    e = d.tables[e.value + (d.bit_buffer & BIT_MASK[n])].code;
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

#if TOVRIN_FAST_INFLATE
// A 32-bit target's fast path, on the exact path's tables: a 32-bit bit
// buffer filled a word at a time straight from the source's buffer, so no
// pull per byte and no call per literal. It leaves only between two codes;
// a code it cannot finish (the end of the block, an invalid code) is left
// whole to decode_one_code, as are the codes near the buffer's end.
//
// Between two codes the exact path holds what the next code's first lookup
// asks for, unless it held more on entry: no lookup of the codes before
// reaches further, as long as the distance tables' first level is at most a
// bit wider than the literal/length tables' (decode_codes sees to it). So on
// leaving, only the look-ahead held on entry needs handing back.
//
// A refill leaves at least 24 bits: a literal/length code and its extra bits
// (15 + 5) take one, a distance code (15) another, its extra bits (13) a
// third; each advances at most 3 bytes after loading 4.
constexpr uint32_t COMPACT_MARGIN = 3 * 3 + 4;

void decode_codes_compact(Inflater& d, CodeTable literals, CodeTable distances, unsigned literal_bits,
                          unsigned distance_bits) {
  InflateSource& source = *d.source;
  const TableSlot* const t = d.tables;
  const uint8_t* in = source.next;
  const uint8_t* const in_start = in;
  const uint8_t* const in_limit = in + source.avail - COMPACT_MARGIN;
  uint32_t bits = d.bit_buffer;
  unsigned held = d.bit_count;
  uint32_t pos = d.window_pos;
  const uint32_t literal_mask = BIT_MASK[literal_bits];
  const uint32_t distance_mask = BIT_MASK[distance_bits];
  // Bits above `held` are the stream's next bits or zero, so OR-ing the same
  // bytes in again changes nothing.
#define COMPACT_REFILL()                    \
  do {                                      \
    bits |= load_le32(in) << held;          \
    in += (31 - held) >> 3;                 \
    held |= 24;                             \
  } while (0)
  while (in <= in_limit) {
    COMPACT_REFILL();
    CodeEntry e = t[literals + (bits & literal_mask)].code;
    // Bits the code takes so far: a literal/length table has two levels at
    // most, and nothing is dropped until the code is known to be whole.
    unsigned taken = 0;
    if (e.op > OP_LITERAL) {
      if (e.op == OP_INVALID) break;
      taken = e.bits;
      e = t[e.value + ((bits >> taken) & BIT_MASK[e.op - OP_LITERAL])].code;
      if (e.op > OP_LITERAL) break;
    }
    taken += e.bits;
    if (e.op == OP_LITERAL) {
      bits >>= taken;
      held -= taken;
      pos = put_byte(d, pos, static_cast<uint8_t>(e.value));
      continue;
    }
    if (e.op == OP_END_OF_BLOCK) break;
    // A length: where it starts is kept in case its distance code is invalid.
    const uint32_t match_bits = bits;
    const unsigned match_held = held;
    const uint8_t* const match_in = in;
    uint32_t length = e.value + ((bits >> taken) & BIT_MASK[e.op]);
    taken += e.op;
    bits >>= taken;
    held -= taken;
    COMPACT_REFILL();
    e = t[distances + (bits & distance_mask)].code;
    while (e.op > OP_LITERAL) {
      if (e.op == OP_INVALID) {
        bits = match_bits;
        held = match_held;
        in = match_in;
        goto leave;
      }
      bits >>= e.bits;
      held -= e.bits;
      e = t[e.value + (bits & BIT_MASK[e.op - OP_LITERAL])].code;
    }
    bits >>= e.bits;
    held -= e.bits;
    COMPACT_REFILL();
    const uint32_t distance = e.value + (bits & BIT_MASK[e.op]);
    bits >>= e.op;
    held -= e.op;
    if (distance <= pos && length < WINDOW_SIZE - pos) {
      // Within the window, short of its end: byte by byte, as an overlapping
      // source must go, three at a time.
      uint8_t* to = d.window + pos;
      const uint8_t* from = to - distance;
      pos += length;
      do {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        to += 3;
        from += 3;
        length -= 3;
      } while (length > 2);
      if (length > 0) to[0] = from[0];
      if (length > 1) to[1] = from[1];
    } else {
      pos = copy_match(d, pos, distance, length);
    }
  }
#undef COMPACT_REFILL
leave:
  d.window_pos = pos;
  // The look-ahead held on entry, past the bits consumed since.
  const uint32_t advanced = static_cast<uint32_t>(in - in_start);
  const unsigned ahead = advanced < 4 && held > 8 * advanced ? held - 8 * advanced : 0;
  hand_back(d, in, bits, held, ahead);
}
#endif

// Decodes codes until the end of the block (INFLATE_OK) or an invalid code.
int decode_codes(Inflater& d, CodeTable literals, CodeTable distances, int literal_bits, int distance_bits) {
  if (literals == NO_TABLE) return INFLATE_BAD_DATA;
#if TOVRIN_FAST_INFLATE
  const bool compact = distances != NO_TABLE && distance_bits <= literal_bits + 1;
#endif
  for (;;) {
#if TOVRIN_FAST_INFLATE
    if (compact && d.source->avail >= COMPACT_MARGIN)
      decode_codes_compact(d, literals, distances, literal_bits, distance_bits);
#endif
    int result = decode_one_code(d, literals, distances, literal_bits, distance_bits);
    if (result != KEEP_GOING) return result;
  }
}

// Builds the block's tables and decodes its codes. The fixed distance code is
// incomplete, which only it may be.
int decode_huffman_block(Inflater& d, const uint16_t* lengths, int literal_count, const uint16_t* distance_lengths,
                         int distance_count, int literal_bits, int distance_bits, int worst_distance_result) {
  CodeTable literals, distances;
  int result = build_code_table(d, lengths, literal_count, 257, LENGTH_BASE, LENGTH_EXTRA, literals, literal_bits);
  if (result != 0) {
    release_code_tables(d, literals);
    return result;
  }
  result = build_code_table(d, distance_lengths, distance_count, 0, DISTANCE_BASE, DISTANCE_EXTRA, distances,
                            distance_bits);
  if (result > worst_distance_result) {
    release_code_tables(d, literals);
    return result;
  }
  result = decode_codes(d, literals, distances, literal_bits, distance_bits);
  release_code_tables(d, literals);
  return result;
}
#endif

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
  uint16_t distance_lengths[30];
  for (i = 0; i < 30; ++i) distance_lengths[i] = 5;
  // Two of the 32 five-bit distance codes are unused, so that code is incomplete.
  return decode_huffman_block(d, lengths, 288, distance_lengths, 30, FIXED_LITERAL_LOOKUP_BITS,
                              FIXED_DISTANCE_LOOKUP_BITS, 1);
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
#if TOVRIN_WIDE_INFLATE
  if (d.source->avail >= (static_cast<uint32_t>(total) * MOST_LENGTH_BITS + BITBUF_BITS - 1) / 8 + sizeof(BitBuffer)) {
    result = read_code_lengths_fast(d, code_lengths, width, lengths, total);
    release_code_tables(d, code_lengths);
    if (result != KEEP_GOING) return result;
    return decode_huffman_block(d, lengths, hlit, lengths + hlit, hdist, LITERAL_LOOKUP_BITS, DISTANCE_LOOKUP_BITS,
                                0);
  }
#endif
  int previous = 0;
  for (int i = 0; i < total;) {
    if (!need_bits(d, width)) {
      release_code_tables(d, code_lengths);
      return INFLATE_BAD_DATA;
    }
    CodeEntry e = d.tables[code_lengths + (d.bit_buffer & BIT_MASK[width])].code;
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
  return decode_huffman_block(d, lengths, hlit, lengths + hlit, hdist, LITERAL_LOOKUP_BITS, DISTANCE_LOOKUP_BITS,
                              0);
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
