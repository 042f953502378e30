// The output sink: output_buffer collects IO_BLOCK bytes, then flush_output
// passes them on to the running CRC and the output file. In memory mode the
// bytes land one after another in the caller's block instead.
#pragma once

#include <cstdint>

struct RunContext;

void flush_output(RunContext& ctx);
// Appends bytes at output_pos (no flush). In memory mode bytes that would go
// at or past output_limit are dropped, though output_pos still counts them.
void write_output_bytes(RunContext& ctx, const uint8_t* bytes, uint32_t count);
