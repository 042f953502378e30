// The console build's wide fast path: its 64-bit bit buffer, and its loop
// (wide_loop.cc) as its block decoder (wide_block.cc) calls it. Internal to
// the codec.
#pragma once

#include <cstdint>

#include "codec/byte_order.h"
#include "codec/fast_table.h"
#include "codec/inflate.h"

using BitBuffer = uint64_t;
constexpr unsigned BITBUF_BITS = sizeof(BitBuffer) * 8;
// A refill leaves at least this many bits, and every bit of the buffer is the
// stream's (or zero above what was consumed).
constexpr unsigned REFILL_BITS = BITBUF_BITS - 8;
inline BitBuffer load_bits(const uint8_t* p) { return load_le64(p); }
// Between two checks of the margin, a round of the loop refills at its end
// and after a long length code. Each refill advances at most the buffer's
// bytes less one and loads a buffer's bytes.
constexpr uint32_t REFILLS_PER_ROUND = 2;
// What the source's buffer must hold for decode_codes_wide.
constexpr uint32_t WIDE_INPUT_MARGIN = REFILLS_PER_ROUND * (sizeof(BitBuffer) - 1) + sizeof(BitBuffer);

// Decodes codes straight from the source's buffer while it holds the margin;
// see the entry and return conditions at its definition.
int decode_codes_wide(Inflater& d, const FastCode& literals, const FastCode& distances);
