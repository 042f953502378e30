// The Windows stub's window (TOVRIN_WINDOWS_PROFILE): 32 KiB that wrap
// around, drained whole each time they fill and never cleared, so that a
// distance reaching before a stream's start reads what earlier streams left
// there. One of the window's two layouts; inflate_loop.h takes the build's.
// Internal to the codec.
#pragma once

#include <cstdint>

#include "codec/inflate.h"

static_assert(INFLATE_BUFFER_SIZE == INFLATE_WINDOW_SIZE);

inline void start_window(Inflater& d) { d.window_pos = 0; }

// Where a match `distance` back from `pos` starts: near the window's end
// where it reaches before the window's start.
inline uint32_t match_source(uint32_t pos, uint32_t distance) { return (pos - distance) & (INFLATE_WINDOW_SIZE - 1); }

inline bool distance_too_far(uint32_t, uint32_t) { return false; }

inline uint32_t drain_full_buffer(Inflater& d, uint32_t) {
  d.sink->take(*d.sink, d.window, INFLATE_WINDOW_SIZE);
  return 0;
}

inline void finish_window(Inflater& d) {
  if (d.window_pos) d.sink->take(*d.sink, d.window, d.window_pos);
}
