/*
 * Finds a numbered message by its offset into the decoded blob.
 */
#include "resources/messages.h"

#include "startup/run_context.h"

const char* message_text(const RunContext& ctx, int number) {
  return ctx.message_blob + ctx.message_offsets[number];
}
