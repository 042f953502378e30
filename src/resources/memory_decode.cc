/*
 * Aims the shared RunContext's input and output at the given blocks for one inflate_stream call,
 * then clears them again.
 */
#include "resources/memory_decode.h"

#include "codec/inflate.h"
#include "startup/run_context.h"

uint32_t decode_to_buffer(RunContext& ctx, const uint8_t* stream, uint32_t length, uint8_t* target,
                          uint32_t capacity) {
  ctx.input_pos = stream;
  ctx.input_avail = static_cast<int32_t>(length);
  ctx.output_pos = target;
  ctx.output_limit = target + capacity;
  ctx.decode_to_memory = 1;
  inflate_stream(ctx);
  ctx.decode_to_memory = 0;
  ctx.input_pos = nullptr;
  ctx.input_avail = 0;
  // Taken from how far output_pos moved, so it is read before the pointer is cleared.
  uint32_t decoded = static_cast<uint32_t>(ctx.output_pos - target);
  ctx.output_pos = nullptr;
  ctx.output_limit = nullptr;
  return decoded;
}
