// A dynamic block's code lengths as its code-length code gives them: the
// repeat rule that each reader of them keeps to (inflate.cc, and the wide
// path's wide_code_lengths.cc). Internal to the codec.
#pragma once

#include <cstdint>

#include "codec/inflate_loop.h"

// Symbols below this are lengths. 16 repeats the length before 3 to 6 times,
// 17 a zero 3 to 10 times, 18 a zero 11 to 138 times.
constexpr int FIRST_REPEAT_SYMBOL = 16;

// How many extra bits follow a repeat symbol: the count above its least.
inline unsigned repeat_extra_bits(int symbol) { return symbol == 16 ? 2 : symbol == 17 ? 3 : 7; }

// Writes the repeat that `symbol` and its extra bits' value `extra` ask for
// at lengths[next] and on, moving `next` past it; `previous` is the length
// before it, and what comes after. Returns KEEP_GOING, or
// INFLATE_REPEAT_PAST_END, having written nothing, where the repeat would
// run past `total`.
inline int put_repeat(uint16_t* lengths, int& next, int total, int symbol, uint32_t extra, int& previous) {
  int repeat = (symbol == 18 ? 11 : 3) + static_cast<int>(extra);
  if (next + repeat > total) return INFLATE_REPEAT_PAST_END;
  if (symbol != 16) previous = 0;
  while (repeat--) lengths[next++] = static_cast<uint16_t>(previous);
  return KEEP_GOING;
}
