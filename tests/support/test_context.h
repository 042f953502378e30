// A RunContext ready for the engine in tests: CRC table built, record
// signatures composed, both I/O buffers allocated, and the message catalogue
// read from its source.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "session/run_context.h"

// The name the console's messages begin with in tests that set it
// (set_message_name).
inline constexpr char TEST_PROGRAM[] = "sfx-test";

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
  std::vector<MessageOffset> offsets_;
};

// Runs `body` under a resume point. Returns 0 when it returned, else the
// escape value it ended with.
int run_with_resume_point(RunContext& ctx, const std::function<void()>& body);

std::string source_path(const std::string& relative);  // below the repository root
