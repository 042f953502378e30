#include "test_context.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

#include <cstdlib>
#include <cstring>

#include "codec/crc32.h"
#include "codec/inflate.h"
#include "resource_source.h"
#include "session/escape.h"

#ifndef TOVRIN_SOURCE_DIR
#error "TOVRIN_SOURCE_DIR must name the repository root"
#endif

std::string source_path(const std::string& relative) { return std::string(TOVRIN_SOURCE_DIR) + "/" + relative; }

TestContext::TestContext() : ctx_(static_cast<RunContext*>(calloc(1, sizeof(RunContext)))) {
  RunContext& ctx = *ctx_;
  crc32_build_table(ctx);
  ctx.window = static_cast<uint8_t*>(calloc(1, WINDOW_ALLOC));
  ctx.input_buffer = static_cast<uint8_t*>(calloc(1, IO_BUFFER_SIZE));
  ctx.output_buffer = static_cast<uint8_t*>(calloc(1, IO_BUFFER_SIZE));
  for (const std::string& text : read_message_catalogue(source_path("src/resources/messages.txt"))) {
    offsets_.push_back(static_cast<uint32_t>(blob_.size()));
    blob_.insert(blob_.end(), text.begin(), text.end());
    blob_.push_back(0);
  }
  offsets_.push_back(static_cast<uint32_t>(blob_.size()));
  ctx.message_blob = blob_.data();
  ctx.message_offsets = offsets_.data();
}

TestContext::~TestContext() {
  RunContext& ctx = *ctx_;
  release_code_arena(ctx);
  free(ctx.window);
  free(ctx.input_buffer);
  free(ctx.output_buffer);
  free(ctx_);
}

int run_with_resume_point(RunContext& ctx, const std::function<void()>& body) {
  EscapePoint point;
  EscapePoint* outer = ctx.escape;
  int value = set_resume_point(ctx, point);
  if (value == 0) body();
  ctx.escape = outer;
  return value;
}

InflateOutcome inflate_in_memory(RunContext& ctx, const std::vector<uint8_t>& stream, size_t capacity) {
  InflateOutcome outcome{};
  outcome.output.resize(capacity);
  // An exact-size copy, so that AddressSanitizer sees any read past the stream.
  uint8_t* input = static_cast<uint8_t*>(malloc(stream.size() ? stream.size() : 1));
  if (!stream.empty()) memcpy(input, stream.data(), stream.size());
  ctx.input_pos = input;
  ctx.input_avail = static_cast<int32_t>(stream.size());
  ctx.compressed_remaining = 0;
  ctx.output_pos = outcome.output.data();
  ctx.output_limit = outcome.output.data() + capacity;
  ctx.output_count = 0;
  ctx.decode_to_memory = 1;
  outcome.result = inflate_stream(ctx);
  ctx.decode_to_memory = 0;
  outcome.dry_pulls = ctx.dry_pulls;
  outcome.input_consumed = static_cast<size_t>(ctx.input_pos - input);
  size_t produced = static_cast<size_t>(ctx.output_pos - outcome.output.data());
  outcome.output.resize(produced < capacity ? produced : capacity);
  free(input);
  return outcome;
}

InflateOutcome inflate_through_files(RunContext& ctx, const std::vector<uint8_t>& stream) {
  char in_path[] = "/tmp/tovrin-in-XXXXXX";
  char out_path[] = "/tmp/tovrin-out-XXXXXX";
  close(mkstemp(in_path));
  close(mkstemp(out_path));
  std::ofstream(in_path, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                                  static_cast<std::streamsize>(stream.size()));
  ctx.archive_file = file_open_read(in_path);
  ctx.output_file = file_create(out_path);
  ctx.compressed_remaining = static_cast<uint32_t>(stream.size());
  ctx.input_avail = 0;
  ctx.input_pos = nullptr;
  ctx.output_pos = ctx.output_buffer;
  ctx.output_count = 0;
  ctx.decode_to_memory = 0;
  ctx.crc_register = 0xFFFFFFFFu;

  InflateOutcome outcome{};
  outcome.result = inflate_stream(ctx);
  outcome.dry_pulls = ctx.dry_pulls;
  outcome.input_consumed = stream.size() - ctx.compressed_remaining - static_cast<size_t>(ctx.input_avail);
  file_close(ctx.output_file);
  file_close(ctx.archive_file);
  ctx.output_file = NO_FILE;
  ctx.archive_file = NO_FILE;
  std::ifstream written(out_path, std::ios::binary);
  outcome.output.assign(std::istreambuf_iterator<char>(written), {});
  outcome.output.insert(outcome.output.end(), ctx.output_buffer, ctx.output_buffer + ctx.output_count);
  unlink(in_path);
  unlink(out_path);
  return outcome;
}
