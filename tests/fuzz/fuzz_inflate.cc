// One raw Deflate stream per input, decoded in memory from a buffer of exactly
// the input's size (so AddressSanitizer sees any read past it), and checked
// against the reference decoder: the result, every byte handed on, the bytes
// taken from the source, the pulls from an exhausted source and the window
// left behind must all agree.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/inflate.h"
#include "reference_inflate.h"
#include "session/run_context.h"

namespace {

// Output past this is dropped by the sink but still counted.
constexpr size_t OUTPUT_CAPACITY = 1 << 20;

// Distances that reach before the stream's start read this rather than zeros.
// Made once: a loop per input would cost more than most decodes.
void fill_window(uint8_t* window) {
  static const std::vector<uint8_t> pattern = [] {
    std::vector<uint8_t> p(WINDOW_SIZE);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 167 + 13);
    return p;
  }();
  memcpy(window, pattern.data(), WINDOW_SIZE);
}

RunContext& context() {
  static RunContext* ctx = [] {
    RunContext* c = static_cast<RunContext*>(calloc(1, sizeof(RunContext)));
    c->window = static_cast<uint8_t*>(calloc(1, WINDOW_ALLOC));
    return c;
  }();
  return *ctx;
}

[[noreturn]] void mismatch(const char* what, size_t got, size_t want) {
  fprintf(stderr, "decoder and reference disagree on %s: %zu vs %zu\n", what, got, want);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint8_t* const output = static_cast<uint8_t*>(malloc(OUTPUT_CAPACITY));
  RunContext& ctx = context();

  const std::vector<uint8_t> stream(data, data + size);
  ReferenceState state;
  fill_window(state.window.data());
  const ReferenceOutcome want = reference_inflate(stream, state);

  uint8_t* input = static_cast<uint8_t*>(malloc(size ? size : 1));
  if (size) memcpy(input, data, size);
  fill_window(ctx.window);
  ctx.input_byte = 0;
  ctx.input_pos = input;
  ctx.input_avail = static_cast<int32_t>(size);
  ctx.compressed_remaining = 0;
  ctx.output_pos = output;
  ctx.output_limit = output + OUTPUT_CAPACITY;
  ctx.output_count = 0;
  ctx.decode_to_memory = 1;
  const int result = inflate_stream(ctx);
  const size_t produced = static_cast<size_t>(ctx.output_pos - output);
  const size_t consumed = static_cast<size_t>(ctx.input_pos - input);
  free(input);

  if (result != want.result) mismatch("the result", result, want.result);
  if (produced != want.output.size()) mismatch("the bytes handed on", produced, want.output.size());
  const size_t kept = produced < OUTPUT_CAPACITY ? produced : OUTPUT_CAPACITY;
  if (kept && memcmp(output, want.output.data(), kept) != 0) mismatch("the output's content", kept, kept);
  if (consumed != want.pulls) mismatch("the bytes consumed", consumed, want.pulls);
  if (ctx.dry_pulls != want.dry_pulls) mismatch("the pulls from the exhausted source", ctx.dry_pulls, want.dry_pulls);
  if (memcmp(ctx.window, state.window.data(), WINDOW_SIZE) != 0) mismatch("the window left behind", 0, 0);
  if (ctx.input_byte != state.input_byte) mismatch("the source's last byte", ctx.input_byte, state.input_byte);
  return 0;
}
