// One raw Deflate stream per input, decoded in memory from a buffer of exactly
// the input's size (so AddressSanitizer sees any read past it), and checked
// against the reference decoder: the result, every byte handed on, the bytes
// taken from the source, the pulls from an exhausted source and a ring window
// left behind must all agree.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/inflate.h"
#include "codec/inflate_memory.h"
#include "reference_inflate.h"

namespace {

// Output past this is dropped by the sink but still counted.
constexpr size_t OUTPUT_CAPACITY = 1 << 20;

// Distances that reach before the stream's start read this rather than zeros
// in a ring window; the console build's decoder must never read it.
// Made once: a loop per input would cost more than most decodes.
void fill_window(uint8_t* window) {
  static const std::vector<uint8_t> pattern = [] {
    std::vector<uint8_t> p(INFLATE_WINDOW_SIZE);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 167 + 13);
    return p;
  }();
  memcpy(window, pattern.data(), INFLATE_WINDOW_SIZE);
}

Inflater& decoder() {
  static Inflater* inflater = new Inflater();
  return *inflater;
}

[[noreturn]] void mismatch(const char* what, size_t got, size_t want) {
  fprintf(stderr, "decoder and reference disagree on %s: %zu vs %zu\n", what, got, want);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint8_t* const output = static_cast<uint8_t*>(malloc(OUTPUT_CAPACITY));
  Inflater& d = decoder();

  const std::vector<uint8_t> stream(data, data + size);
  ReferenceState state;
  fill_window(state.window.data());
  const ReferenceOutcome want = reference_inflate(stream, state);

  uint8_t* input = static_cast<uint8_t*>(malloc(size ? size : 1));
  if (size) memcpy(input, data, size);
  fill_window(d.window);
  d.input_byte = 0;
  const MemoryInflateOutcome got =
      inflate_to_memory(d, input, static_cast<uint32_t>(size), output, static_cast<uint32_t>(OUTPUT_CAPACITY));
  free(input);

  if (got.result != want.result) mismatch("the result", got.result, want.result);
  if (got.produced != want.output.size()) mismatch("the bytes handed on", got.produced, want.output.size());
  const size_t kept = got.produced < OUTPUT_CAPACITY ? got.produced : OUTPUT_CAPACITY;
  if (kept && memcmp(output, want.output.data(), kept) != 0) mismatch("the output's content", kept, kept);
  if (got.consumed != want.pulls) mismatch("the bytes consumed", got.consumed, want.pulls);
  if (d.dry_pulls != want.dry_pulls) mismatch("the pulls from the exhausted source", d.dry_pulls, want.dry_pulls);
  if (INFLATE_RING_WINDOW && memcmp(d.window, state.window.data(), INFLATE_WINDOW_SIZE) != 0)
    mismatch("the window left behind", 0, 0);
  if (d.input_byte != state.input_byte) mismatch("the source's last byte", d.input_byte, state.input_byte);
  return 0;
}
