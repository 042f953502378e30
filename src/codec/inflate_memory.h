// Decoding a stream held in memory into a block of memory: the source is the
// whole stream at once, the sink a block that takes what fits.
#pragma once

#include <cstdint>

#include "codec/inflate.h"

struct MemoryInflateOutcome {
  InflateResult result;
  // Every byte the stream decoded to, counted even where the block had no
  // room; more than the capacity means it did not fit.
  uint32_t produced;
  // Bytes taken from the stream.
  uint32_t consumed;
};

// Decodes `stream` into `target`, writing nothing at or past target + capacity.
MemoryInflateOutcome inflate_to_memory(Inflater& inflater, const uint8_t* stream, uint32_t length, uint8_t* target,
                                       uint32_t capacity);
