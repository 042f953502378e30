#include "resources/resource_store.h"

#include <cstring>

#include "platform/platform.h"
#include "resources/memory_decode.h"
#include "resources/resource_data.h"
#include "resources/store_layout.h"
#include "startup/reports.h"
#include "startup/run_context.h"

void decode_message_store(RunContext& ctx) {
  uint8_t* buffer = static_cast<uint8_t*>(allocate_zeroed(STORE_BUFFER_SIZE));
  if (!buffer) report_header_corrupt(ctx);
  buffer[STORE_BUFFER_SIZE - 2] = STORE_GUARD_FIRST;
  buffer[STORE_BUFFER_SIZE - 1] = STORE_GUARD_SECOND;
  // The decoder writes nothing past the buffer; a store that decodes too long
  // shows up in the guard bytes.
  decode_to_buffer(ctx, message_stream, MESSAGE_STREAM_LENGTH, buffer, STORE_BUFFER_SIZE);
  if (buffer[STORE_BUFFER_SIZE - 2] != STORE_GUARD_FIRST || buffer[STORE_BUFFER_SIZE - 1] != STORE_GUARD_SECOND) {
    release_memory(buffer);
    report_header_corrupt(ctx);
  }
  oem_to_ansi_in_place(reinterpret_cast<char*>(buffer), message_offsets[MESSAGE_SLOTS]);
  ctx.message_blob = reinterpret_cast<const char*>(buffer);
  ctx.message_offsets = message_offsets;
}

void release_message_store(RunContext& ctx) {
  release_memory(const_cast<char*>(ctx.message_blob));
  ctx.message_blob = nullptr;
}

void decode_password_template(RunContext& ctx, uint8_t* target) {
  decode_to_buffer(ctx, password_template_stream, PASSWORD_TEMPLATE_STREAM_LENGTH, target, PASSWORD_TEMPLATE_SIZE);
}
