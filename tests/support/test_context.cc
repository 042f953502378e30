/*
 * Builds a RunContext ready for the engine, and frees it again. The context is calloc'd, so any
 * field not set here starts at zero. The catalogue texts are packed into blob_, each ending in a
 * zero byte, with offsets_ marking where each begins; ctx.messages points into both, so they must
 * stay unchanged while the context lives.
 */
#include "test_context.h"

#include <cstdlib>

#include "extract/walker.h"
#include "resource_source.h"
#include "session/escape.h"

#ifndef TOVRIN_SOURCE_DIR
#error "TOVRIN_SOURCE_DIR must name the repository root"
#endif

std::string source_path(const std::string& relative) { return std::string(TOVRIN_SOURCE_DIR) + "/" + relative; }

TestContext::TestContext() : ctx_(static_cast<RunContext*>(calloc(1, sizeof(RunContext)))) {
  RunContext& ctx = *ctx_;
  crc32_build_table(ctx.crc);
  compose_record_signatures(ctx);
  ctx.input.buffer = static_cast<uint8_t*>(calloc(1, IO_BUFFER_SIZE));
  ctx.input.directory.buffer = static_cast<uint8_t*>(calloc(1, DIRECTORY_BLOCK));
  ctx.output.block = output_block_size();
  ctx.output.buffer = static_cast<uint8_t*>(calloc(1, ctx.output.block));
  for (const std::string& text : read_message_catalogue(source_path("src/resources/messages.txt"))) {
    offsets_.push_back(static_cast<MessageOffset>(blob_.size()));
    blob_.insert(blob_.end(), text.begin(), text.end());
    blob_.push_back(0);
  }
  // A final offset one past the last terminator, so text n lies between offsets n and n+1.
  offsets_.push_back(static_cast<MessageOffset>(blob_.size()));
  ctx.messages = {blob_.data(), offsets_.data()};
}

TestContext::~TestContext() {
  RunContext& ctx = *ctx_;
  free(ctx.input.buffer);
  free(ctx.input.directory.buffer);
  free(ctx.output.buffer);
  free(ctx_);
}

// The outer escape point is put back whether body returned or escaped.
int run_with_resume_point(RunContext& ctx, const std::function<void()>& body) {
  EscapePoint point;
  EscapePoint* outer = ctx.escape;
  int value = set_resume_point(ctx, point);
  if (value == 0) body();
  ctx.escape = outer;
  return value;
}
