// Multi-level lookup tables for canonical Huffman codes, built into the
// decoder's fixed table space. Internal to the codec.
#pragma once

#include <cstdint>

#include "codec/inflate.h"

// A lookup table is named by the index of its first slot in Inflater::tables.
using CodeTable = uint32_t;
constexpr CodeTable NO_TABLE = 0;

constexpr int MAX_CODE_BITS = 16;
constexpr uint8_t OP_END_OF_BLOCK = 15;
constexpr uint8_t OP_LITERAL = 16;
constexpr uint8_t OP_INVALID = 99;

// Builds the lookup tables of one canonical Huffman code. Symbols below
// simple_count stand for themselves; symbol s above takes its value from
// base_list[s - simple_count] and its extra-bit count from extra_list.
// lookup_bits carries the wanted first-level width in and the width used out.
// Returns 0 for a complete code, 1 for an incomplete one, 2 for an
// over-subscribed one. An incomplete code is built only when it fits one
// table of the wanted width; no caller decodes from any other.
int build_code_table(Inflater& inflater, const uint16_t* lengths, int count, int simple_count,
                     const uint16_t* base_list, const uint16_t* extra_list, CodeTable& first, int& lookup_bits);
// Releases the tables of the build that made `first` and of every later build.
void release_code_tables(Inflater& inflater, CodeTable first);

// The wide fast path's tables: one 32-bit entry per slot, a first level of up to
// FAST_LITERAL_BITS or FAST_DISTANCE_BITS bits and one level of sub-tables
// below it, each only as wide as its codes need. An entry tells in one load
// all the fast path needs of a code:
//   bits 0-4    bits to drop: the code's (below the first level for a
//               sub-table's entry) and its extra bits; 0 for an invalid code;
//               the first level's width for a link
//   bits 6-7    FAST_EXCEPTIONAL (end of block, invalid code, link), FAST_LITERAL
//   bits 8-12   how far past the dropped bits the exact path would have
//               looked once done with the code and its extra bits
//   bits 13-16  the code's length (below the first level in a sub-table);
//               a link's sub-table width
//   bits 17-31  the literal, base length or distance, or where the sub-table
//               starts, counted from the first level's first slot
// The look-ahead keeps the fast path to the exact path's pulls: it follows
// the exact tables' layout (see build_code_table), which the fast tables do
// not share.
constexpr int FAST_LITERAL_BITS = 11;
constexpr int FAST_DISTANCE_BITS = 8;
constexpr uint32_t FAST_DROP_MASK = 0x3F;
constexpr uint32_t FAST_EXCEPTIONAL = 0x40;
constexpr uint32_t FAST_LITERAL = 0x80;
constexpr int FAST_REACH_SHIFT = 8;
constexpr int FAST_LENGTH_SHIFT = 13;
constexpr int FAST_VALUE_SHIFT = 17;

inline unsigned fast_drop(uint32_t entry) { return entry & FAST_DROP_MASK; }
inline unsigned fast_beyond(uint32_t entry) { return (entry >> FAST_REACH_SHIFT) & 0x1F; }
// How far the exact path would have looked, from the entry's first bit.
inline unsigned fast_reach(uint32_t entry) { return fast_beyond(entry) + fast_drop(entry); }
inline unsigned fast_length(uint32_t entry) { return (entry >> FAST_LENGTH_SHIFT) & 0xF; }
inline uint32_t fast_value(uint32_t entry) { return entry >> FAST_VALUE_SHIFT; }

struct FastCode {
  CodeTable first;
  // The first level's width here and in the exact tables' layout.
  int fast_bits;
  int exact_bits;
};

// Builds a fast table for the same code, with the same result as
// build_code_table would give (0, 1 or 2) and the same refusal of incomplete
// codes wider than exact_bits. code.exact_bits carries the wanted width in and
// the width used out; code.fast_bits is the first level's width, as it is.
int build_fast_table(Inflater& inflater, const uint16_t* lengths, int count, int simple_count,
                     const uint16_t* base_list, const uint16_t* extra_list, FastCode& code);
