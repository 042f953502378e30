// The wide fast path's lookup tables (the console build's): one 32-bit entry
// per slot, a first level of FAST_LITERAL_BITS or FAST_DISTANCE_BITS bits
// and one level of sub-tables below it, each only as wide as its codes need.
// Internal to the codec.
#pragma once

#include <cstdint>

#include "codec/code_table.h"

// An entry tells in one load all the wide path needs of a code:
//   bits 0-4    bits to drop: the code's (below the first level for a
//               sub-table's entry) and its extra bits; 0 for an invalid code;
//               the first level's width for a link
//   bits 6-7    FAST_EXCEPTIONAL (end of block, invalid code, link), FAST_LITERAL
//   bits 8-12   how far past the dropped bits the exact path would have
//               looked once done with the code and its extra bits: what lets
//               the wide path take the input the exact path takes (see "The
//               same input consumed" in inflate_loop.h)
//   bits 13-16  the code's length (below the first level in a sub-table);
//               a link's sub-table width
//   bits 17-31  the literal, base length or distance, or where the sub-table
//               starts, counted from the first level's first slot
constexpr int FAST_LITERAL_BITS = 11;
constexpr int FAST_DISTANCE_BITS = 8;
constexpr uint32_t FAST_DROP_MASK = 0x3F;
constexpr uint32_t FAST_EXCEPTIONAL = 0x40;
constexpr uint32_t FAST_LITERAL = 0x80;
constexpr int FAST_REACH_SHIFT = 8;
constexpr uint32_t FAST_REACH_MASK = 0x1F;
constexpr int FAST_LENGTH_SHIFT = 13;
constexpr uint32_t FAST_LENGTH_MASK = 0xF;
constexpr int FAST_VALUE_SHIFT = 17;

inline unsigned fast_drop(uint32_t entry) { return entry & FAST_DROP_MASK; }
inline unsigned fast_beyond(uint32_t entry) { return (entry >> FAST_REACH_SHIFT) & FAST_REACH_MASK; }
// How far the exact path would have looked, from the entry's first bit.
inline unsigned fast_reach(uint32_t entry) { return fast_beyond(entry) + fast_drop(entry); }
inline unsigned fast_length(uint32_t entry) { return (entry >> FAST_LENGTH_SHIFT) & FAST_LENGTH_MASK; }
inline uint32_t fast_value(uint32_t entry) { return entry >> FAST_VALUE_SHIFT; }

struct FastCode {
  CodeTable first;
  // The first level's width here and in the exact tables' layout.
  int fast_bits;
  int exact_bits;
};

// Builds a fast table for a code, with the result build_code_table would
// give and the same refusal of incomplete codes wider than exact_bits.
// code.exact_bits carries the wanted width in and the width the exact
// tables would use out; code.fast_bits is the first level's width, as it is.
TableResult build_fast_table(Inflater& inflater, const uint16_t* lengths, int count, int simple_count,
                             const uint16_t* base_list, const uint16_t* extra_list, FastCode& code);
