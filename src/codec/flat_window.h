// The console build's window: a buffer of INFLATE_BUFFER_SIZE bytes written
// ahead, whose last 32 KiB move to its front each time it is drained, so
// that a match always lies in one piece before the output, and one that
// reaches before the stream's start is an error. One of the window's two
// layouts; inflate_loop.h takes the build's. Internal to the codec.
#pragma once

#include <cstdint>

#include "codec/inflate.h"

inline void start_window(Inflater& d) {
  d.window_pos = 0;
  d.window_drained = 0;
}

// Where a match `distance` back from `pos` starts; the callers have refused
// a distance too far (distance_too_far).
inline uint32_t match_source(uint32_t pos, uint32_t distance) { return pos - distance; }

// Such a match would read bytes of earlier streams.
inline bool distance_too_far(uint32_t pos, uint32_t distance) { return distance > pos; }

// Drains the buffer, decoded up to `pos`, at its end: the bytes not yet
// drained before it go to the sink, and the last INFLATE_WINDOW_SIZE bytes
// before it and those written past it move to the front. Returns the new
// write position.
uint32_t drain_buffer(Inflater& d, uint32_t pos);

inline uint32_t drain_full_buffer(Inflater& d, uint32_t pos) { return drain_buffer(d, pos); }

inline void finish_window(Inflater& d) {
  if (d.window_pos > d.window_drained)
    d.sink->take(*d.sink, d.window + d.window_drained, d.window_pos - d.window_drained);
}
