// A RunContext ready for the engine in tests: CRC table built, the window and
// both I/O buffers allocated, and the message catalogue read from its source.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "session/run_context.h"

class TestContext {
 public:
  TestContext();
  ~TestContext();
  TestContext(const TestContext&) = delete;
  TestContext& operator=(const TestContext&) = delete;

  RunContext& operator*() { return *ctx_; }
  RunContext* operator->() { return ctx_; }

 private:
  RunContext* ctx_;
  std::vector<char> blob_;
  std::vector<uint32_t> offsets_;
};

// Runs `body` under a resume point. Returns 0 when it returned, else the
// escape value it ended with.
int run_with_resume_point(RunContext& ctx, const std::function<void()>& body);

// Decodes a whole raw Deflate stream in memory. `result` gets the decoder's
// result; `dry_pulls` how often it asked the exhausted source for a byte.
struct InflateOutcome {
  int result;
  std::vector<uint8_t> output;
  uint16_t dry_pulls;
  size_t input_consumed;  // bytes taken from the stream
};
InflateOutcome inflate_in_memory(RunContext& ctx, const std::vector<uint8_t>& stream,
                                 size_t capacity = 64 << 20);

// Decodes the stream the way an archive entry is decoded: read from a file in
// IO_BLOCK refills (decrypting them when ctx.entry_encrypted is set), written
// through flush_output to a file, with the bytes still waiting appended.
// `input_consumed` counts the bytes the decoder took from the source.
InflateOutcome inflate_through_files(RunContext& ctx, const std::vector<uint8_t>& stream);

std::string source_path(const std::string& relative);  // below the repository root
