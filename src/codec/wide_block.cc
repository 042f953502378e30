// The console build's blocks: the block's fast tables (fast_table.cc), the
// wide loop (wide_loop.cc) while the source's buffer holds its margin, and
// near the buffer's end one code at a time from the same tables, pulling
// bytes as the exact path would.
#include <cstring>

#include "codec/fast_table.h"
#include "codec/inflate_loop.h"
#include "codec/wide_loop.h"

namespace {

// Looks a code up in a fast table, pulling bytes as the exact path would: its
// first level's width first, then a byte at a time while the entry found may
// still depend on bits not yet held. `skipped` is the first level's width
// when the entry lies in a sub-table, else 0.
bool bytewise_lookup(Inflater& d, const FastCode& code, uint32_t& entry, unsigned& skipped) {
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
// and drops the code; `extra` is the count of extra bits that follow.
// Returns INFLATE_OK or the cause of the failure.
InflateResult bytewise_take(Inflater& d, uint32_t e, unsigned skipped, unsigned& extra) {
  const unsigned drop = skipped + fast_drop(e);
  const unsigned ahead = skipped + fast_reach(e);
  const unsigned length = skipped + fast_length(e);
  // Beyond the code and its extra bits, the exact path only ever looked
  // ahead for the code: the most is a code's longest length.
  if (ahead > drop && !need_bits(d, ahead)) return INFLATE_CUT_SHORT;
  if ((e & FAST_EXCEPTIONAL) && fast_drop(e) == 0) return INFLATE_INVALID_CODE;
  drop_bits(d, length);
  extra = drop - length;
  return INFLATE_OK;
}

// Finds a code's entry and drops the code. Returns INFLATE_OK or the cause
// of the failure.
InflateResult bytewise_code(Inflater& d, const FastCode& code, uint32_t& e, unsigned& extra) {
  unsigned skipped;
  if (!bytewise_lookup(d, code, e, skipped)) return INFLATE_CUT_SHORT;
  return bytewise_take(d, e, skipped, extra);
}

// One literal, one match or the end of the block. Returns KEEP_GOING,
// INFLATE_OK at the end of the block, or the cause of a failure.
int decode_one_code_bytewise(Inflater& d, const FastCode& literals, const FastCode& distances) {
  uint32_t e;
  unsigned extra;
  InflateResult found = bytewise_code(d, literals, e, extra);
  if (found != INFLATE_OK) return found;
  if (e & FAST_LITERAL) {
    put_window_byte(d, static_cast<uint8_t>(fast_value(e)));
    return KEEP_GOING;
  }
  if (e & FAST_EXCEPTIONAL) return INFLATE_OK;
  if (!need_bits(d, extra)) return INFLATE_CUT_SHORT;
  const uint32_t length = fast_value(e) + (d.bit_buffer & BIT_MASK[extra]);
  drop_bits(d, extra);

  // A block without distance codes has no distances to give.
  if (distances.first == NO_TABLE) return INFLATE_INVALID_CODE;
  found = bytewise_code(d, distances, e, extra);
  if (found != INFLATE_OK) return found;
  if (!need_bits(d, extra)) return INFLATE_CUT_SHORT;
  const uint32_t distance = fast_value(e) + (d.bit_buffer & BIT_MASK[extra]);
  drop_bits(d, extra);
  if (distance_too_far(d.window_pos, distance)) return INFLATE_TOO_FAR_BACK;
  d.window_pos = copy_match(d, d.window_pos, distance, length);
  return KEEP_GOING;
}

// Builds the block's two codes, as build_exact_codes does the exact tables;
// the caller releases the tables, whatever the result.
InflateResult build_fast_codes(Inflater& d, const HuffmanBlock& block, FastCode& literals, FastCode& distances) {
  literals = {NO_TABLE, FAST_LITERAL_BITS, block.literal_bits};
  distances = {NO_TABLE, FAST_DISTANCE_BITS, block.distance_bits};
  TableResult built =
      build_fast_table(d, block.literal_lengths, block.literal_count, 257, LENGTH_BASE, LENGTH_EXTRA, literals);
  if (built == TABLE_COMPLETE) {
    built =
        build_fast_table(d, block.distance_lengths, block.distance_count, 0, DISTANCE_BASE, DISTANCE_EXTRA, distances);
    if (built == TABLE_INCOMPLETE) built = block.incomplete_distances;
  }
  if (built != TABLE_COMPLETE) return static_cast<InflateResult>(built);
  // A code without symbols has no table: whatever the bits, they are no code.
  if (literals.first == NO_TABLE) return INFLATE_INVALID_CODE;
  return INFLATE_OK;
}

// The fixed code's tables, built where a block's go and then moved to the
// room kept for them, once for the decoder's life. No code of it is longer
// than the first levels, so no slot links elsewhere.
static_assert(FIXED_FAST_TABLE_SLOTS == (1u << FAST_LITERAL_BITS) + (1u << FAST_DISTANCE_BITS));
static_assert(9 <= FAST_LITERAL_BITS && 5 <= FAST_DISTANCE_BITS, "the fixed code's lengths fit the first levels");
constexpr CodeTable FIXED_LITERALS = INFLATE_TABLE_SLOTS;
constexpr CodeTable FIXED_DISTANCES = INFLATE_TABLE_SLOTS + (1u << FAST_LITERAL_BITS);

InflateResult fixed_fast_codes(Inflater& d, const HuffmanBlock& block, FastCode& literals, FastCode& distances) {
  if (!d.fixed_tables_built) {
    const InflateResult built = build_fast_codes(d, block, literals, distances);
    if (built != INFLATE_OK) return built;
    memcpy(static_cast<void*>(d.tables + FIXED_LITERALS), d.tables + literals.first,
           sizeof(TableSlot) << FAST_LITERAL_BITS);
    memcpy(static_cast<void*>(d.tables + FIXED_DISTANCES), d.tables + distances.first,
           sizeof(TableSlot) << FAST_DISTANCE_BITS);
    d.fixed_tables_built = true;
  }
  // Its codes are no shorter than the exact tables' widths, which stay as asked.
  literals = {FIXED_LITERALS, FAST_LITERAL_BITS, block.literal_bits};
  distances = {FIXED_DISTANCES, FAST_DISTANCE_BITS, block.distance_bits};
  return INFLATE_OK;
}

}  // namespace

InflateResult decode_huffman_block(Inflater& d, const HuffmanBlock& block) {
  const uint32_t mark = table_mark(d);
  FastCode literals, distances;
  // Only the fixed code's distances may be incomplete.
  const bool fixed = block.incomplete_distances == TABLE_COMPLETE;
  int result =
      fixed ? fixed_fast_codes(d, block, literals, distances) : build_fast_codes(d, block, literals, distances);
  if (result == INFLATE_OK) {
    do {
      result = KEEP_GOING;
      if (d.source->avail >= WIDE_INPUT_MARGIN) result = decode_codes_wide(d, literals, distances);
      if (result == KEEP_GOING) result = decode_one_code_bytewise(d, literals, distances);
    } while (result == KEEP_GOING);
  }
  release_tables(d, mark);
  return static_cast<InflateResult>(result);
}
