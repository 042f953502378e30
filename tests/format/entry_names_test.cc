// The name rule, and the device names and characters of Windows, which the
// Windows stub cannot write as files: the rules mksfx applies at build time
// and the stub shares.
#include "format/entry_names.h"

#include <gtest/gtest.h>

#include "format/zip_records.h"

namespace {

// Either separator counts in an archive's names on both systems; a colon is
// ordinary on Linux and names a drive or a stream on Windows.
TEST(EntryNameRule, StaysBelowTheTargetOnEitherSystem) {
  struct Case {
    const char* name;
    bool safe_on_linux, safe_on_windows;
  };
  const Case cases[] = {
      {"a.txt", true, true},
      {"docs/a/b.txt", true, true},
      {"/abs/x", true, true},
      {"a..b", true, true},
      {"..a/x", true, true},
      {".hidden", true, true},
      {"a/./b", true, true},
      {"", true, true},
      {"..", false, false},
      {"../x", false, false},
      {"a/../../x", false, false},
      {"..\\x", false, false},
      {"a\\..\\b", false, false},
      {"...", false, false},
      {"a/.. /x", false, false},
      {" ..", false, false},
      {"//server/share", false, false},
      {"\\\\server\\share", false, false},
      {"/\\x", false, false},
      {"c:x", true, false},
      {"a/b:stream", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_safe_entry_name(c.name, true), c.safe_on_linux) << c.name;
    EXPECT_EQ(is_safe_entry_name(c.name, false), c.safe_on_windows) << c.name;
  }
}

TEST(DeviceNames, EveryComponentInAnyCaseWithAnyExtension) {
  for (const char* name :
       {"CON", "prn", "Aux", "nul", "COM1", "com9", "LPT1", "lpt9", "nul.txt", "con.tar.gz", "CON .txt", "aux.",
        "con  ", "nul. .x", "a/com1/b.txt", "a\\LPT3", "docs/PRN/", "/aux", "x/y/NUL"})
    EXPECT_TRUE(names_a_device(name)) << name;
}

// Superscript 1 to 3 count as the digit of COM and LPT, in UTF-8 and in the
// ANSI code page a name that is not UTF-8 reaches Windows in; and the
// console's own two names.
TEST(DeviceNames, SuperscriptDigitsAndConsoleNames) {
  for (const char* name : {"COM\xc2\xb9", "lpt\xc2\xb2", "Com\xc2\xb3.txt", "a/LPT\xc2\xb9 .log", "COM\xb9",
                           "lpt\xb2.txt", "COM\xb3. ", "CONIN$", "conout$", "conin$ .log", "a/CONOUT$.txt/b"})
    EXPECT_TRUE(names_a_device(name)) << name;
  for (const char* name : {"COM\xc2\xb4", "COM\xc2", "COM\xc2\x31", "LPT\xc2\xb9\xb9", "COM1\xc2\xb9", "COM\xb4",
                           "COM\xfd", "CONIN", "CONOUT", "CONIN$$", "xCONIN$", "CONIN\xa4"})
    EXPECT_FALSE(names_a_device(name)) << name;
}

TEST(DeviceNames, NamesThatOnlyLookLikeOne) {
  for (const char* name : {"", "CONX", "console.txt", "com", "COM0", "lpt10", "com1x", "xnul", "a.con", " con", "co n",
                           "LPT", "c/on", "nul_.txt", "a/conn/b", "CO\xcd"})
    EXPECT_FALSE(names_a_device(name)) << name;
}

// Windows makes no file of a name holding one of < > " | ? *; a code page's
// second byte of a character may have '|''s value without being one.
TEST(ReservedCharacters, AnyOfTheSixReadByteOrByCharacter) {
  const auto next_pair = [](const char* p) { return p + (static_cast<unsigned char>(*p) >= 0x81 && p[1] ? 2 : 1); };
  for (const char* name : {"a<b", "a>b", "say \"hi\"", "a|b", "what?", "*.txt", "docs/a?/b.txt"}) {
    EXPECT_TRUE(holds_reserved_character(name, next_byte)) << name;
    EXPECT_TRUE(holds_reserved_character(name, next_pair)) << name;
  }
  for (const char* name : {"", "plain.txt", "a/b\\c", "caf\xc3\xa9 (1) [2] {3} #%&+,;=@^`~.txt"})
    EXPECT_FALSE(holds_reserved_character(name, next_byte)) << name;
  // The katakana PO in Shift JIS is 83 7C.
  EXPECT_TRUE(holds_reserved_character("\x83|", next_byte));
  EXPECT_FALSE(holds_reserved_character("\x83|", next_pair));
}

// The mode a reader of the central directory gives an entry, which a local
// ASi Unix field must repeat: a Unix host's from the attributes' high half,
// whatever type it names; another host's 0444 for a file marked read-only.
TEST(ListedUnixMode, AsReadersGiveIt) {
  struct Case {
    uint8_t host;
    uint32_t external_attributes;
    bool folder_name;
    uint32_t mode;
  };
  const Case cases[] = {
      {UNIX_HOST, 0100755u << 16, false, 0100755},
      {UNIX_HOST, 0120777u << 16, false, 0120777},
      {UNIX_HOST, 0600u << 16, false, 0600},
      {UNIX_HOST, 040755u << 16 | DOS_DIRECTORY, true, 040755},
      {UNIX_HOST, DOS_READ_ONLY, false, 0},
      {0, DOS_READ_ONLY, false, READ_ONLY_FILE_MODE},
      {11, DOS_READ_ONLY | 0x20, false, READ_ONLY_FILE_MODE},
      {0, DOS_READ_ONLY | DOS_DIRECTORY, false, 0},
      {0, DOS_READ_ONLY, true, 0},
      {0, 0x20, false, 0},
      {0, 0100755u << 16, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(listed_unix_mode(static_cast<uint16_t>(c.host << 8 | 20), c.external_attributes, c.folder_name), c.mode)
        << int{c.host} << " " << std::hex << c.external_attributes;
}

}  // namespace
