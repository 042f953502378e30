/*
 * Sends the flat buffer's undrained bytes to the sink, then slides the last 32 KiB and any slack
 * overrun to its front.
 */
#include "codec/flat_window.h"

#include <cstring>

#include "codec/inflate_loop.h"

uint32_t drain_buffer(Inflater& d, uint32_t pos) {
  d.sink->take(*d.sink, d.window + d.window_drained, BUFFER_END - d.window_drained);
  // Example: pos = BUFFER_END + 10 keeps 32768 + 10 bytes, so the overrun lands right after the
  // kept window.
  const uint32_t kept = pos - (BUFFER_END - WINDOW_SIZE);
  memcpy(d.window, d.window + BUFFER_END - WINDOW_SIZE, kept);
  // The moved overrun lies past this mark, so the next drain gives it to the sink.
  d.window_drained = WINDOW_SIZE;
  return kept;
}
