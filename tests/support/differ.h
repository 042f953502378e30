// The production decoder against the reference decoder, stream after stream
// in one context. Each stream is decoded three times from the same starting
// window: by the reference, in memory, and in pieces (input refilled 2048
// bytes at a time, which is where the fast loops have to leave and re-enter
// mid-stream). Everything observable must agree: the result, the bytes
// handed on, the bytes taken from the source, the pulls from an exhausted
// source, and what the source's cell and a ring window hold afterwards for
// the next stream; and no tables may be left in use. Each disagreement is a test
// failure. Links the codec alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec_harness.h"
#include "reference_inflate.h"

class Differ {
 public:
  Differ();

  // Returns the reference's outcome.
  ReferenceOutcome check(const std::vector<uint8_t>& stream, const std::string& label);

  int failures() const { return failures_; }

 private:
  void restore(const ReferenceState& state);
  void compare(const char* path, const InflateOutcome& got, const ReferenceOutcome& want,
               const std::vector<uint8_t>& stream, const std::string& label);

  TestInflater ctx_;
  ReferenceState reference_;
  int failures_ = 0;
};
