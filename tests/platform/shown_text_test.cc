// What reaches a terminal of a name or a licence: printable UTF-8 as it is,
// every other byte as \xNN; in lines, tabs and line ends too.
#include "platform/posix/shown_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Runs put_shown into a memory stream and returns the bytes it wrote. open_memstream allocates the
// buffer itself and sets held and size only once fclose has flushed it, so the string is built
// after fclose, and the buffer is released with free.
std::string put(const char* text, bool lines) {
  char* held = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&held, &size);
  put_shown(out, text, lines);
  fclose(out);
  std::string shown(held, size);
  free(held);
  return shown;
}

// Each case is checked three ways: put_shown with lines off, put_shown with lines on, and
// copy_shown into a 256-byte buffer. copy_shown must give the same text as lines off, so tabs and
// line ends come out escaped there too.
TEST(ShownText, PrintableUtf8StaysEveryOtherByteIsEscaped) {
  struct Case {
    const char* text;
    const char* shown;  // the same in lines, unless given
    const char* in_lines;
  };
  const Case cases[] = {
      {"plain name.txt", "plain name.txt", nullptr},
      {"caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x98\x80 \xc2\xa0\xc2\xb9", nullptr, nullptr},
      {"csi\xc2\x9b"
       "2J",
       "csi\\xc2\\x9b2J", nullptr},
      {"raw\x9b"
       "2J",
       "raw\\x9b2J", nullptr},
      {"del\x7f.txt", "del\\x7f.txt", nullptr},
      {"esc\x1b]0;title\x07", "esc\\x1b]0;title\\x07", nullptr},
      {"cp437 \x81"
       "ber",
       "cp437 \\x81ber", nullptr},
      {"cut \xc3", "cut \\xc3", nullptr},
      {"overlong \xc0\xaf \xe0\x80\xaf", "overlong \\xc0\\xaf \\xe0\\x80\\xaf", nullptr},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80", nullptr},
      {"past U+10FFFF \xf4\x90\x80\x80 \xf5\x80\x80\x80", "past U+10FFFF \\xf4\\x90\\x80\\x80 \\xf5\\x80\\x80\\x80",
       nullptr},
      {"rlo_\xe2\x80\xaetxt.exe \xe2\x81\xa6 \xe2\x80\x8b \xe2\x80\xa8 \xd8\x9c \xef\xbb\xbf \xe2\x80\xa7",
       "rlo_\\xe2\\x80\\xaetxt.exe \\xe2\\x81\\xa6 \\xe2\\x80\\x8b \\xe2\\x80\\xa8 \\xd8\\x9c \\xef\\xbb\\xbf "
       "\xe2\x80\xa7",
       nullptr},
      {"tab\tline\nCRLF\r\nbare\rover", "tab\\x09line\\x0aCRLF\\x0d\\x0abare\\x0dover",
       "tab\tline\nCRLF\r\nbare\\x0dover"},
  };
  for (const Case& c : cases) {
    // A null shown means the text is printable and must come out unchanged.
    const char* shown = c.shown ? c.shown : c.text;
    EXPECT_EQ(put(c.text, false), shown) << c.text;
    EXPECT_EQ(put(c.text, true), c.in_lines ? c.in_lines : shown) << c.text;
    char buffer[256];
    EXPECT_TRUE(copy_shown(buffer, sizeof buffer, c.text)) << c.text;
    EXPECT_STREQ(buffer, shown);
  }
}

// "a\x1bb" becomes the 6 characters a\x1bb, which fit with their terminator in 8 bytes. "ab\x1bcd"
// would need 8 characters plus a terminator, and "abcdefgh" needs 9 bytes with no escape at all,
// so both are refused.
TEST(ShownText, BufferTooSmallRefuses) {
  char buffer[8];
  EXPECT_TRUE(copy_shown(buffer, sizeof buffer,
                         "a\x1b"
                         "b"));
  EXPECT_STREQ(buffer, "a\\x1bb");
  EXPECT_FALSE(copy_shown(buffer, sizeof buffer,
                          "ab\x1b"
                          "cd"));
  EXPECT_FALSE(copy_shown(buffer, sizeof buffer, "abcdefgh"));
}

}  // namespace
