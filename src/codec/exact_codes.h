// The exact path: a block's codes in the exact tables (code_table.cc), and
// one code decoded from them, a byte pulled whenever bits run short. Shared
// by the exact configuration and the compact one, which goes back to it near
// the source buffer's end; inline, since each decodes every code through it
// or leans on it in its loop. Internal to the codec.
#pragma once

#include <cstdint>

#include "codec/code_table.h"
#include "codec/inflate_loop.h"

struct ExactCodes {
  CodeTable literals;
  CodeTable distances;
  unsigned literal_bits;
  unsigned distance_bits;
};

// Builds the block's two codes; the literal/length code must be complete, the
// distance code too unless the block allows otherwise. The caller releases
// the tables, whatever the result.
inline InflateResult build_exact_codes(Inflater& d, const HuffmanBlock& block, ExactCodes& codes) {
  int literal_bits = block.literal_bits, distance_bits = block.distance_bits;
  TableResult built = build_code_table(d, block.literal_lengths, block.literal_count, 257, LENGTH_BASE, LENGTH_EXTRA,
                                       codes.literals, literal_bits);
  if (built == TABLE_COMPLETE) {
    built = build_code_table(d, block.distance_lengths, block.distance_count, 0, DISTANCE_BASE, DISTANCE_EXTRA,
                             codes.distances, distance_bits);
    if (built == TABLE_INCOMPLETE) built = block.incomplete_distances;
  }
  if (built != TABLE_COMPLETE) return static_cast<InflateResult>(built);
  // A code without symbols has no table: whatever the bits, they are no code.
  if (codes.literals == NO_TABLE) return INFLATE_INVALID_CODE;
  codes.literal_bits = static_cast<unsigned>(literal_bits);
  codes.distance_bits = static_cast<unsigned>(distance_bits);
  return INFLATE_OK;
}

// Looks a code up, following links. INFLATE_OK with the code's entry, its
// bits dropped, or the cause of the failure.
inline InflateResult exact_lookup(Inflater& d, CodeTable table, unsigned width, CodeEntry& e) {
  if (!need_bits(d, width)) return INFLATE_CUT_SHORT;
  e = d.tables[table + (d.bit_buffer & BIT_MASK[width])].code;
  while (e.op > OP_LITERAL) {
    if (e.op == OP_INVALID) return INFLATE_INVALID_CODE;
    drop_bits(d, e.bits);
    unsigned n = e.op - OP_LITERAL;
    if (!need_bits(d, n)) return INFLATE_CUT_SHORT;
    e = d.tables[e.value + (d.bit_buffer & BIT_MASK[n])].code;
  }
  drop_bits(d, e.bits);
  return INFLATE_OK;
}

// One literal, one match or the end of the block. Returns KEEP_GOING,
// INFLATE_OK at the end of the block, or the cause of a failure.
inline int decode_one_exact_code(Inflater& d, const ExactCodes& codes) {
  CodeEntry e;
  InflateResult looked = exact_lookup(d, codes.literals, codes.literal_bits, e);
  if (looked != INFLATE_OK) return looked;
  if (e.op == OP_LITERAL) {
    put_window_byte(d, static_cast<uint8_t>(e.value));
    return KEEP_GOING;
  }
  if (e.op == OP_END_OF_BLOCK) return INFLATE_OK;
  if (!need_bits(d, e.op)) return INFLATE_CUT_SHORT;
  const uint32_t length = e.value + (d.bit_buffer & BIT_MASK[e.op]);
  drop_bits(d, e.op);

  // A block without distance codes has no distances to give.
  if (codes.distances == NO_TABLE) return INFLATE_INVALID_CODE;
  looked = exact_lookup(d, codes.distances, codes.distance_bits, e);
  if (looked != INFLATE_OK) return looked;
  if (!need_bits(d, e.op)) return INFLATE_CUT_SHORT;
  const uint32_t distance = e.value + (d.bit_buffer & BIT_MASK[e.op]);
  drop_bits(d, e.op);
  if (distance_too_far(d.window_pos, distance)) return INFLATE_TOO_FAR_BACK;
  d.window_pos = copy_match(d, d.window_pos, distance, length);
  return KEEP_GOING;
}
