// Raw Deflate decoding (stored, fixed and dynamic Huffman blocks) into the
// 32 KiB sliding window, drained to the output buffer in IO_BLOCK pieces.
//
// Results of every decoding operation:
//   0  the final block (or the one block) ended with its end-of-block code
//   1  bad data: LEN/NLEN mismatch, HLIT > 286 or HDIST > 30, a repeat that
//      runs past the lengths, an incomplete code, an invalid code met while
//      decoding, a code with no symbols read, or input that ran dry
//   2  block type 3, or an over-subscribed code
#pragma once

#include <cstdint>

struct RunContext;

// A lookup table is named by the arena index of its first slot.
using CodeTable = uint32_t;
constexpr CodeTable NO_TABLE = 0;

constexpr int LITERAL_LOOKUP_BITS = 9;
constexpr int DISTANCE_LOOKUP_BITS = 6;
constexpr int FIXED_LITERAL_LOOKUP_BITS = 7;
constexpr int FIXED_DISTANCE_LOOKUP_BITS = 5;
constexpr int CODE_LENGTH_LOOKUP_BITS = 7;
constexpr int MAX_CODE_BITS = 16;
constexpr int MAX_LITERAL_CODES = 286;
constexpr int MAX_DISTANCE_CODES = 30;

extern const uint16_t CODE_LENGTH_ORDER[19];
extern const uint16_t LENGTH_BASE[31];
extern const uint16_t LENGTH_EXTRA[31];
extern const uint16_t DISTANCE_BASE[30];
extern const uint16_t DISTANCE_EXTRA[30];
extern const uint16_t BIT_MASK[17];

int inflate_stream(RunContext& ctx);
int decode_block(RunContext& ctx, int& final_block);
int decode_stored_block(RunContext& ctx);
int decode_fixed_block(RunContext& ctx);
int decode_dynamic_block(RunContext& ctx);
int decode_codes(RunContext& ctx, CodeTable literals, CodeTable distances, int literal_bits,
                 int distance_bits);

// Builds the lookup tables of one canonical Huffman code. Symbols below
// simple_count stand for themselves; symbol s above takes its value from
// base_list[s - simple_count] and its extra-bit count from extra_list.
// lookup_bits carries the wanted first-level width in and the width used out.
int build_code_table(RunContext& ctx, const uint16_t* lengths, int count, int simple_count,
                     const uint16_t* base_list, const uint16_t* extra_list, CodeTable& first,
                     int& lookup_bits);
// Releases the tables of the build that made `first` and of every later build.
void release_code_tables(RunContext& ctx, CodeTable first);
// Frees the memory behind all tables; for the end of the program.
void release_code_arena(RunContext& ctx);

void drain_window(RunContext& ctx, uint32_t count);
