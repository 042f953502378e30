// The decoder's byte source: the current entry's compressed data, read
// IO_BLOCK bytes at a time into input_buffer (and decrypted there), or a block
// in memory that input_pos and input_avail point at.
#pragma once

#include <cstdint>

struct RunContext;

// Stores the next byte, zero-extended, into `cell` and returns 8; returns 0
// and leaves the cell alone when the data is exhausted.
int next_input_byte(RunContext& ctx, uint16_t& cell);
// Refills input_buffer; returns the bytes now available, 0 at the end.
int32_t refill_input(RunContext& ctx);
