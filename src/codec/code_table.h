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
