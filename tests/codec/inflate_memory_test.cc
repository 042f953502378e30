// Decoding into a block of memory: output that does not fit is counted but
// never written, wherever the block ends (the blocks here are exactly their
// size, so AddressSanitizer sees a write past them).
#include "codec/inflate_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec_harness.h"
#include "compressors.h"

namespace {

TEST(InflateToMemory, CountsWhatDoesNotFitAndWritesNothingPastTheBlock) {
  std::vector<uint8_t> text(70000);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>("abcdefghij"[i % 10] + i / 7000);
  const std::vector<uint8_t> stream = zlib_raw(text);
  for (uint32_t capacity : {0u, 1u, 32767u, 32768u, 32769u, 69999u, 70000u, 70001u}) {
    SCOPED_TRACE(capacity);
    TestInflater inflater;
    uint8_t* block = static_cast<uint8_t*>(malloc(capacity ? capacity : 1));
    MemoryInflateOutcome out =
        inflate_to_memory(*inflater, stream.data(), static_cast<uint32_t>(stream.size()), block, capacity);
    EXPECT_EQ(out.result, INFLATE_OK);
    EXPECT_EQ(out.produced, text.size());
    EXPECT_EQ(out.consumed, stream.size());
    const size_t kept = capacity < text.size() ? capacity : text.size();
    EXPECT_EQ(memcmp(block, text.data(), kept), 0);
    free(block);
  }
}

}  // namespace
