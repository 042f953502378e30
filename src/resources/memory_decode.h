// Decoding a stored Deflate stream into a block of memory.
#pragma once

#include <cstdint>

struct RunContext;

// Decodes `stream` into `target`, writing nothing at or past target + capacity.
// Returns the number of bytes the stream decoded to, which exceeds capacity
// when it did not fit.
uint32_t decode_to_buffer(RunContext& ctx, const uint8_t* stream, uint32_t length, uint8_t* target,
                          uint32_t capacity);
