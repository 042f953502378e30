// The decoder under test, alone: a heap Inflater zeroed as a stub's is at
// start-up, and the two ways the stub feeds it, whole in memory and in
// refills of IO_BLOCK bytes. Links the codec alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/inflate.h"

// The size of the stub's reads and writes of entry data.
constexpr size_t ENTRY_PIECE = 2048;

class TestInflater {
 public:
  TestInflater() : inflater_(std::make_unique<Inflater>()) {}
  Inflater& operator*() { return *inflater_; }
  Inflater* operator->() { return inflater_.get(); }

 private:
  std::unique_ptr<Inflater> inflater_;
};

// One stream decoded. `dry_pulls` counts the decoder's asks of the exhausted
// source; `input_consumed` the bytes it took from the stream.
struct InflateOutcome {
  InflateResult result;
  std::vector<uint8_t> output;
  uint32_t dry_pulls;
  size_t input_consumed;
  // What the sink was given each time (inflate_in_pieces only).
  std::vector<uint32_t> takes;
};

// From an exact-size copy of the stream (so that AddressSanitizer sees any
// read past it), into a block of `capacity` bytes; output past it is counted
// and dropped.
InflateOutcome inflate_in_memory(Inflater& inflater, const std::vector<uint8_t>& stream, size_t capacity = 64 << 20);
// The way an archive entry is decoded: the source refills ENTRY_PIECE bytes
// at a time (where the fast path has to leave and come back mid-stream), and
// the sink takes what the window gives.
InflateOutcome inflate_in_pieces(Inflater& inflater, const std::vector<uint8_t>& stream);
