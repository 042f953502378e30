// Fitting a name into a line: the middle gives way, characters stay whole,
// and a buffer too small refuses rather than cuts.
#include "session/text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ShortenMiddle, KeepsTheStartAndTheEndInTheColumnsGiven) {
  struct Case {
    const char* text;
    size_t columns;
    const char* shown;
  };
  const Case cases[] = {
      {"short.txt", 9, "short.txt"},
      {"short.txt", 40, "short.txt"},
      {"folder/sub/file.txt", 12, "fold...e.txt"},
      {"folder/sub/file.txt", 13, "folde...e.txt"},
      {"abcdef", 3, "..."},
      {"abcdef", 2, ".."},
      {"abcdef", 0, ""},
      // UTF-8: cut between characters, never inside one; 文件 takes four columns.
      {"\xC3\xA9t\xC3\xA9/donn\xC3\xA9\x65s/\xE6\x96\x87\xE4\xBB\xB6.txt", 14,
       "\xC3\xA9t\xC3\xA9/d...\xE4\xBB\xB6.txt"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 5, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
      // East Asian characters take two columns each: five of them are ten.
      {"\xE6\x96\x87\xE4\xBB\xB6\xE5\xA4\xB9\xE6\x96\x87\xE4\xBB\xB6", 10,
       "\xE6\x96\x87\xE4\xBB\xB6\xE5\xA4\xB9\xE6\x96\x87\xE4\xBB\xB6"},
      {"\xE6\x96\x87\xE4\xBB\xB6\xE5\xA4\xB9\xE6\x96\x87\xE4\xBB\xB6", 9, "\xE6\x96\x87...\xE6\x96\x87\xE4\xBB\xB6"},
      // Bytes that are no UTF-8 count one column each and stay whole.
      {"\xFF\xFE\xFD\xFC\xFB\xFA", 5, "\xFF...\xFA"},
  };
  for (const Case& c : cases) {
    char buffer[64];
    ASSERT_TRUE(shorten_middle(buffer, sizeof buffer, c.text, c.columns)) << c.text;
    EXPECT_STREQ(buffer, c.shown) << c.text << " in " << c.columns;
  }
}

TEST(ShortenMiddle, RefusesABufferTooSmall) {
  char buffer[8];
  std::memcpy(buffer, "kept", 5);
  EXPECT_FALSE(shorten_middle(buffer, sizeof buffer, "a-long-name.txt", 10));
  EXPECT_STREQ(buffer, "kept");
  EXPECT_TRUE(shorten_middle(buffer, sizeof buffer, "a-long-name.txt", 7));
  EXPECT_STREQ(buffer, "a-...xt");
}

}  // namespace
