// Multi-level lookup tables for canonical Huffman codes, built into the
// decoder's fixed table space: the exact path's tables. Internal to the codec.
#pragma once

#include <cstdint>

#include "codec/inflate.h"

// A lookup table is named by the index of its first slot in Inflater::tables.
using CodeTable = uint32_t;
constexpr CodeTable NO_TABLE = 0;

constexpr int MAX_CODE_BITS = 16;
// A table level resolves at least a bit.
constexpr int MAX_TABLE_LEVELS = MAX_CODE_BITS;
// The most symbols a code has: the fixed literal/length code's 288.
constexpr int MAX_SYMBOLS = 288;
constexpr uint8_t OP_END_OF_BLOCK = 15;
constexpr uint8_t OP_LITERAL = 16;
constexpr uint8_t OP_INVALID = 99;

// What a table builder makes of a code. Each value is the decoder's result
// for the same cause, so that a refusal passes on as it is.
enum TableResult {
  TABLE_COMPLETE = INFLATE_OK,
  // Some bit patterns are unused; built only when it fits one table of the
  // wanted width (the fixed distance code), which is all a caller decodes.
  TABLE_INCOMPLETE = INFLATE_INCOMPLETE_CODE,
  TABLE_OVERSUBSCRIBED = INFLATE_OVERSUBSCRIBED_CODE,
  // The table space is full, which the bounds in inflate.h rule out.
  TABLE_NO_ROOM = INFLATE_NO_TABLE_ROOM,
};

// A code as its lengths' counts give it: the shortest and longest length,
// and what the Kraft sum leaves free at the longest.
struct CodeShape {
  int min_len, max_len, free_codes;
};

// The shape of the code whose lengths have these counts (some length other
// than 0 among them), and whether it is complete. Both builders start here.
TableResult shape_of_code(const int* counts, CodeShape& shape);
// The first level's width for a wanted width: no narrower than the shortest
// code, no wider than the longest.
inline int clamp_width(int wanted, int min_len, int max_len) {
  return wanted < min_len ? min_len : wanted > max_len ? max_len : wanted;
}
// The canonical code after `code`, both `len` bits long and stored
// bit-reversed, as the tables index them: the increment runs from the top
// bit down.
inline uint32_t next_reversed_code(uint32_t code, int len) {
  uint32_t bit = 1u << (len - 1);
  while (code & bit) {
    code ^= bit;
    bit >>= 1;
  }
  return code ^ bit;
}
// Returns the index of a fresh table of `slots` slots, or NO_TABLE when the
// table space is full.
CodeTable reserve_table(Inflater& inflater, uint32_t slots);

// Builds the lookup tables of one canonical Huffman code. Symbols below
// simple_count stand for themselves; symbol s above takes its value from
// base_list[s - simple_count] and its extra-bit count from extra_list.
// lookup_bits carries the wanted first-level width in and the width used out.
// A code without symbols builds no table (first is NO_TABLE) and is complete.
TableResult build_code_table(Inflater& inflater, const uint16_t* lengths, int count, int simple_count,
                             const uint16_t* base_list, const uint16_t* extra_list, CodeTable& first, int& lookup_bits);
// The table space's fill mark: tables built after it was taken are released
// by moving it back.
inline uint32_t table_mark(const Inflater& d) { return d.tables_used; }
inline void release_tables(Inflater& d, uint32_t mark) { d.tables_used = mark; }
