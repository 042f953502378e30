// The block of an LZMA decoder and its window that a thread keeps from
// stream to stream: kept while it holds what a stream needs, else made anew,
// no smaller than the least size asked.
#include "extract/lzma_block.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

TEST(LzmaBlock, IsKeptWhileLargeEnoughAndMadeAnewWhenNot) {
  struct Step {
    const char* what;
    size_t bytes, least;
    bool kept;
    size_t size;
  };
  const Step steps[] = {
      {"the first stream makes it, of the least size", 100, 4096, false, 4096},
      {"a stream of just that size keeps it", 4096, 4096, true, 4096},
      {"a smaller stream keeps it", 10, 0, true, 4096},
      {"a larger stream makes it anew, of its own size", 5000, 4096, false, 5000},
      {"with no least size, of the stream's size", 6000, 0, false, 6000},
  };
  LzmaBlock block{};
  for (const Step& step : steps) {
    void* const before = block.memory;
    void* const memory = keep_lzma_block(block, step.bytes, step.least);
    ASSERT_NE(memory, nullptr) << step.what;
    EXPECT_EQ(memory, block.memory) << step.what;
    if (step.kept) {
      EXPECT_EQ(memory, before) << step.what;
    }
    EXPECT_EQ(block.size, step.size) << step.what;
    // Under the sanitizers, a block shorter than its size is caught here.
    memset(memory, 0xA5, block.size);
  }
  let_go_of_lzma_block(block);
  EXPECT_EQ(block.memory, nullptr);
  EXPECT_EQ(block.size, 0u);
}

}  // namespace
