// The console build's wide fast loop: a block's codes straight from the
// source's buffer, 64 bits at a time, on the fast tables (fast_table.h), with
// word copies of matches written ahead into the console build's buffer and a
// build for processors with BMI2. It takes the input the exact path takes.
#include "codec/wide_loop.h"

#include <cstddef>
#include <cstring>

#include "codec/byte_order.h"
#include "codec/inflate_loop.h"
#include "codec/processor_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#if defined(__clang__)
#define WIDE_SCALAR_LOOPS
#else  // not clang: GCC
// GCC would vectorize the copy loops, which only adds tests to every match:
// matches are short.
#define WIDE_SCALAR_LOOPS __attribute__((optimize("no-tree-vectorize")))
#endif  // defined(__clang__)

namespace {

// Literals decoded per round: the lookup after each needs a first level's
// width of the bits held.
constexpr int LITERALS_PER_ROUND = static_cast<int>(REFILL_BITS) / FAST_LITERAL_BITS - 1;
// A match's copy may write up to this many bytes past its end, which the
// buffer's slack and the rest of the buffer past the output leave free.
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
// the end.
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

// The wide path is the console build's alone: it writes ahead into the
// buffer, where no byte past the output is ever read again.
static_assert(!INFLATE_RING_WINDOW);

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

#if defined(__x86_64__)
// The same in one instruction where the processor has BMI2.
__attribute__((target("bmi2"))) inline uint32_t extra_value_bmi2(BitBuffer before, uint32_t e) {
  return static_cast<uint32_t>(_bzhi_u64(before, fast_drop(e)) >> fast_length(e));
}
#define WIDE_EXTRA_VALUE(before, e) (Bmi2 ? extra_value_bmi2(before, e) : extra_value(before, e))
#else
#define WIDE_EXTRA_VALUE(before, e) extra_value(before, e)
#endif

// Decodes codes straight from the source's buffer until the end of the block,
// an invalid code, or the buffer's margin.
//
// Entry:
//   - source.avail >= WIDE_INPUT_MARGIN;
//   - the literal/length code has a table; a missing distance code is stood
//     in for by MISSING_DISTANCES;
//   - at most 23 bits held, as the exact path holds them;
//   - the window's slack past its end is free to write.
// Return:
//   - KEEP_GOING between two codes once the buffer is down to its margin,
//     or before a match whose distance reaches before the stream's start,
//     which the exact path then finds; INFLATE_OK after the end-of-block
//     code, or INFLATE_INVALID_CODE;
//   - a full buffer has been drained, as the exact path drains it, and what
//     the rounds wrote past its end has moved with the window to its start;
//   - the bits held and the source's buffer are what the exact path would
//     hold at the same point, an invalid code included: the loop tracks how
//     far the exact path would have looked and hands the rest back (see
//     "The same input consumed" in inflate_loop.h).
//
// Each round starts with a refilled buffer and the table entry of the next
// code already loaded; it ends by loading the entry after it before the
// refill, so that the refill stays off the chain of lookups. `held` counts
// the bits held in its low bits only: it takes whole entries off, and only
// the low bits of an entry are its bits to drop. Inlined into the copies
// that decode_codes_wide chooses from, each out of line, so that its state
// keeps to the registers.
template <bool Bmi2, bool NoteDistances>
[[gnu::always_inline]] WIDE_SCALAR_LOOPS inline int decode_codes_wide_body(Inflater& d, const FastCode& literals,
                                                                           const FastCode& distances) {
  InflateSource& source = *d.source;
  const TableSlot* const lt = d.tables + literals.first;
  const TableSlot* const dt = distances.first == NO_TABLE ? MISSING_DISTANCES.slots : d.tables + distances.first;
  const uint8_t* in = source.next;
  const uint8_t* const in_limit = in + source.avail - WIDE_INPUT_MARGIN;
  uint8_t* const w = d.window;
  // A round that starts before the buffer's end ends within its slack.
  uint8_t* const buffer_end = w + BUFFER_END;
  uint8_t* out = w + d.window_pos;
  BitBuffer bits = d.bit_buffer;
  unsigned held = d.bit_count;
  // How far the exact path would have looked, in bits from the first bit
  // held on entry (the input consumed, see inflate_loop.h): it holds up to
  // the largest look-ahead it asked for, which on entry is what it held. A literal's look-ahead is left out: it stays
  // short of the first level's width, which the exact path asks for next
  // whatever follows, so it never decides how far the exact path reads.
  const uint8_t* const in_start = in;
  const int64_t held_start = held;
  int64_t look = held_start;
  // A length code's look-ahead is left out too, unless the distance code
  // turns out invalid: whatever code comes next asks for a first level's
  // width. So is a distance code's while the distance tables' first level is
  // no wider than the literal/length tables' (NoteDistances false).
  uint32_t length_entry;
  // Where a match starts, to leave it whole to the exact path when its
  // distance is too far back.
  BitBuffer match_bits;
  unsigned match_held;
  const uint8_t* match_in;
  int64_t match_look;
  constexpr BitBuffer LITERAL_MASK = (BitBuffer{1} << FAST_LITERAL_BITS) - 1;
  constexpr BitBuffer DISTANCE_MASK = (BitBuffer{1} << FAST_DISTANCE_BITS) - 1;
  constexpr unsigned HELD_MASK = BITBUF_BITS - 1;
  int result = KEEP_GOING;
  uint32_t e, length;

#define WIDE_REFILL()                                 \
  do {                                                \
    bits |= load_bits(in) << (held & HELD_MASK);      \
    const unsigned bytes_ = (~held & HELD_MASK) >> 3; \
    in += bytes_;                                     \
    held |= REFILL_BITS;                              \
  } while (0)
// The bits consumed, counted as `look` is.
#define WIDE_CONSUMED() (held_start + 8 * (in - in_start) - static_cast<int64_t>(held & HELD_MASK))
// The exact path looked `past` bits beyond the bits consumed so far.
#define WIDE_LOOK_PAST(past)                      \
  do {                                            \
    const int64_t to_ = WIDE_CONSUMED() + (past); \
    look = look > to_ ? look : to_;               \
  } while (0)
// The exact path's look-ahead for the entry, before it is consumed.
#define WIDE_LOOK_AHEAD(entry) WIDE_LOOK_PAST(fast_reach(entry))
#define WIDE_DROP(entry)             \
  do {                               \
    bits >>= (entry)&FAST_DROP_MASK; \
    held -= (entry);                 \
  } while (0)
// The same once the entry is consumed: it carries how far beyond.
#define WIDE_NOTE(entry) WIDE_LOOK_PAST(fast_beyond(entry))
#define WIDE_CONSUME(entry) \
  do {                      \
    WIDE_DROP(entry);       \
    WIDE_NOTE(entry);       \
  } while (0)
// An invalid code: the exact path looked ahead for it and stopped.
#define WIDE_INVALID(entry)        \
  do {                             \
    WIDE_LOOK_AHEAD(entry);        \
    result = INFLATE_INVALID_CODE; \
    goto done;                     \
  } while (0)

  WIDE_REFILL();
  e = lt[bits & LITERAL_MASK].fast;
  for (;;) {
    if (e & FAST_LITERAL) {
      // Each lookup after a literal still has a first level's bits.
      int n = 0;
      do {
        const uint32_t literal = fast_value(e);
        WIDE_DROP(e);
        e = lt[bits & LITERAL_MASK].fast;
        *out++ = static_cast<uint8_t>(literal);
      } while ((e & FAST_LITERAL) && ++n < LITERALS_PER_ROUND);
      goto next_round;
    }
    match_bits = bits;
    match_held = held;
    match_in = in;
    match_look = look;
    if (e & FAST_EXCEPTIONAL) {
      if (fast_value(e) == 0) {
        if (fast_drop(e) == 0) WIDE_INVALID(e);
        WIDE_CONSUME(e);
        result = INFLATE_OK;
        goto done;
      }
      // A code longer than the first level: its sub-table.
      const TableSlot* const sub = lt + fast_value(e);
      const BitBuffer sub_mask = BIT_MASK[fast_length(e)];
      WIDE_DROP(e);
      e = sub[bits & sub_mask].fast;
      if (e & FAST_LITERAL) {
        const uint32_t literal = fast_value(e);
        WIDE_DROP(e);
        e = lt[bits & LITERAL_MASK].fast;
        *out++ = static_cast<uint8_t>(literal);
        goto next_round;
      }
      if (e & FAST_EXCEPTIONAL) {
        if (fast_drop(e) == 0) WIDE_INVALID(e);
        WIDE_CONSUME(e);
        result = INFLATE_OK;
        goto done;
      }
      {
        const BitBuffer before = bits;
        length_entry = e;
        WIDE_DROP(e);
        length = fast_value(e) + WIDE_EXTRA_VALUE(before, e);
      }
      // A long length code leaves too few bits for the longest distance.
      WIDE_REFILL();
      goto have_length;
    }
    {
      const BitBuffer before = bits;
      length_entry = e;
      WIDE_DROP(e);
      length = fast_value(e) + WIDE_EXTRA_VALUE(before, e);
    }
  have_length:
    e = dt[bits & DISTANCE_MASK].fast;
    if (e & FAST_EXCEPTIONAL) {
      WIDE_NOTE(length_entry);
      if (fast_value(e) == 0) WIDE_INVALID(e);
      const TableSlot* const sub = dt + fast_value(e);
      const BitBuffer sub_mask = BIT_MASK[fast_length(e)];
      WIDE_DROP(e);
      e = sub[bits & sub_mask].fast;
      if (e & FAST_EXCEPTIONAL) WIDE_INVALID(e);
    }
    {
      const BitBuffer before = bits;
      WIDE_DROP(e);
      if (NoteDistances) WIDE_NOTE(e);
      const uint32_t distance = fast_value(e) + WIDE_EXTRA_VALUE(before, e);
      e = lt[bits & LITERAL_MASK].fast;

      uint8_t* const to = out;
      // As addresses: the match's source against the stream's start.
      if (__builtin_expect(reinterpret_cast<uintptr_t>(to) - distance < reinterpret_cast<uintptr_t>(w), 0)) {
        bits = match_bits;
        held = match_held;
        in = match_in;
        look = match_look;
        goto done;
      }
      if (distance >= 8)
        copy_words(to, to - distance, length);
      else
        repeat_pattern(to, distance, length);
      out += length;
    }

  next_round:
    if (out >= buffer_end) out = w + drain_buffer(d, static_cast<uint32_t>(out - w));
    if (in > in_limit) break;
    WIDE_REFILL();
  }
#undef WIDE_REFILL
#undef WIDE_CONSUME
#undef WIDE_DROP
#undef WIDE_NOTE
#undef WIDE_LOOK_AHEAD
#undef WIDE_LOOK_PAST
#undef WIDE_INVALID

done:
  if (out >= buffer_end) out = w + drain_buffer(d, static_cast<uint32_t>(out - w));
  held &= HELD_MASK;
  const int64_t ahead = look - WIDE_CONSUMED();
#undef WIDE_CONSUMED
  hand_back(d, in, bits, held, ahead > 0 ? static_cast<unsigned>(ahead) : 0);
  d.window_pos = static_cast<uint32_t>(out - w);
  return result;
}

template <bool NoteDistances>
[[gnu::noinline]] WIDE_SCALAR_LOOPS int decode_codes_wide_plain(Inflater& d, const FastCode& literals,
                                                                const FastCode& distances) {
  return decode_codes_wide_body<false, NoteDistances>(d, literals, distances);
}

// Whether a distance code's look-ahead counts (see decode_codes_wide_body),
// decided once a block rather than at every match.
bool notes_distances(const FastCode& literals, const FastCode& distances) {
  return distances.exact_bits > literals.exact_bits;
}

}  // namespace

#if defined(__x86_64__) || defined(__i386__)

namespace {

// The same loop where the processor has BMI2: shifts by a register's count
// and masks of a register's width take one instruction each, and no flags.
template <bool NoteDistances>
[[gnu::noinline]] WIDE_SCALAR_LOOPS __attribute__((target("bmi2"))) int decode_codes_wide_bmi2(
    Inflater& d, const FastCode& literals, const FastCode& distances) {
  return decode_codes_wide_body<true, NoteDistances>(d, literals, distances);
}

}  // namespace

int decode_codes_wide(Inflater& d, const FastCode& literals, const FastCode& distances) {
  const bool bmi2 = processor_features() & PROCESSOR_BMI2;
  const bool note = notes_distances(literals, distances);
  if (bmi2)
    return note ? decode_codes_wide_bmi2<true>(d, literals, distances)
                : decode_codes_wide_bmi2<false>(d, literals, distances);
  return note ? decode_codes_wide_plain<true>(d, literals, distances)
              : decode_codes_wide_plain<false>(d, literals, distances);
}
#else   // neither x86-64 nor i386
int decode_codes_wide(Inflater& d, const FastCode& literals, const FastCode& distances) {
  return notes_distances(literals, distances) ? decode_codes_wide_plain<true>(d, literals, distances)
                                              : decode_codes_wide_plain<false>(d, literals, distances);
}
#endif  // defined(__x86_64__) || defined(__i386__)
