// The password both front-ends hand over: the run keeps a copy, and the
// buffer it was typed into is wiped whole, the bytes behind the text too.
#include "session/password.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "test_context.h"

namespace {

bool all_zero(const char* buffer, size_t size) {
  return std::all_of(buffer, buffer + size, [](char c) { return c == 0; });
}

TEST(Password, KeptCopyReplacesTheEarlierAndTheTypedBufferIsWiped) {
  TestContext ctx;
  char typed[16];
  memset(typed, 'x', sizeof typed);
  memcpy(typed, "first", 6);
  ASSERT_TRUE(keep_password(*ctx, typed, sizeof typed));
  EXPECT_STREQ(ctx->config.password, "first");
  EXPECT_TRUE(all_zero(typed, sizeof typed));

  memcpy(typed, "second", 7);
  ASSERT_TRUE(keep_password(*ctx, typed, sizeof typed));
  EXPECT_STREQ(ctx->config.password, "second");
  EXPECT_TRUE(all_zero(typed, sizeof typed));

  release_password(*ctx);
  EXPECT_EQ(ctx->config.password, nullptr);
  release_password(*ctx);
}

// A buffer the front-end left unterminated is read no further than its end.
TEST(Password, UnterminatedBufferKeepsAllButItsLastByte) {
  TestContext ctx;
  char typed[8];
  memset(typed, 'p', sizeof typed);
  ASSERT_TRUE(keep_password(*ctx, typed, sizeof typed));
  EXPECT_STREQ(ctx->config.password, "ppppppp");
  EXPECT_TRUE(all_zero(typed, sizeof typed));
  release_password(*ctx);
}

}  // namespace
