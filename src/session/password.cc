/*
 * Keeps the run's password as a heap copy, wiping the buffers it passed through.
 */
#include "session/password.h"

#include <cstring>

#include "platform/platform.h"
#include "session/run_context.h"

// Writing through volatile keeps these stores from being dropped before the memory is freed.
void wipe_secret(volatile char* text, size_t length) {
  while (length--) *text++ = 0;
}

bool keep_password(RunContext& ctx, char* typed, size_t capacity) {
  release_password(ctx);
  // Ends the text even when the buffer filled, so strlen stays within capacity bytes.
  typed[capacity - 1] = 0;
  const size_t length = strlen(typed);
  char* copy = static_cast<char*>(allocate_zeroed(length + 1));
  if (copy) memcpy(copy, typed, length + 1);
  wipe_secret(typed, capacity);
  ctx.config.password = copy;
  return copy != nullptr;
}

void release_password(RunContext& ctx) {
  if (!ctx.config.password) return;
  wipe_secret(const_cast<char*>(ctx.config.password), strlen(ctx.config.password));
  release_memory(const_cast<char*>(ctx.config.password));
  ctx.config.password = nullptr;
}
