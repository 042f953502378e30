// The command line from the process's whole line to the effect of its switch:
// the tail after the program name, the info request, AUTO/NOAUTO and the
// folder argument.
#include "startup/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/posix/process_arguments.h"
#include "test_context.h"

namespace {

// Copied into target_folder before every parse, so a row expects it back whenever no folder is
// taken or the folder given is refused.
constexpr char DEFAULT_FOLDER[] = "C:\\Default";

// One row per whole command line. accepted defaults to false, so only the rows that contain ACCEPT
// need to name it.
struct CommandLineCase {
  const char* name;
  std::string line;  // the whole line, program name first
  int auto_before;   // auto_mode as SFX_AUTO left it
  std::string tail;  // expected tail
  bool info;         // "-info" found
  // auto_mode after parsing; a word that is neither AUTO nor NOAUTO, or too short to be either,
  // leaves auto_before as it was.
  int auto_after;
  std::string folder;     // target_folder afterwards
  int escape;             // 0, or the escape value of a refused folder
  bool accepted = false;  // the licence accepted by /ACCEPT
};

// Lengths 260 and 261 sit on either side of the folder limit: 260 is taken, and 261 escapes with 2
// and the error line, leaving the default.
std::vector<CommandLineCase> command_line_cases() {
  const std::string folder_260(260, 'f');
  const std::string folder_261(261, 'f');
  return {
      // How much of the line is the program name.
      {"quoted_name_keeps_the_blank_after_it", "\"C:\\Program Files\\setup.exe\" /auto", 0, " /auto", false, 1,
       DEFAULT_FOLDER, 0},
      {"quoted_name_without_blank", "\"C:\\Program Files\\setup.exe\"/AUTO", 0, "/AUTO", false, 1, DEFAULT_FOLDER, 0},
      {"unquoted_name_ends_at_first_blank", "setup.exe  /AUTO", 0, " /AUTO", false, 1, DEFAULT_FOLDER, 0},
      {"name_alone", "setup.exe", 1, "", false, 1, DEFAULT_FOLDER, 0},
      {"quoted_name_alone", "\"setup.exe\"", 0, "", false, 0, DEFAULT_FOLDER, 0},
      {"unclosed_quote_takes_the_whole_line", "\"setup.exe /AUTO", 0, "", false, 0, DEFAULT_FOLDER, 0},
      {"empty_line", "", 0, "", false, 0, DEFAULT_FOLDER, 0},

      // The folder argument of AUTO.
      {"quoted_folder_drops_further_words", "setup.exe /AUTO \"C:\\My Files\" more", 0, "/AUTO \"C:\\My Files\" more",
       false, 1, "C:\\My Files", 0},
      {"unquoted_folder_takes_the_rest_of_the_line", "setup.exe /AUTO C:\\My Files more  ", 0,
       "/AUTO C:\\My Files more  ", false, 1, "C:\\My Files more  ", 0},
      {"two_double_quotes_give_an_empty_folder", "setup.exe /AUTO \"\"", 0, "/AUTO \"\"", false, 1, "", 0},
      {"unclosed_quoted_folder", "setup.exe /AUTO \"C:\\Open", 0, "/AUTO \"C:\\Open", false, 1, "C:\\Open", 0},
      {"blanks_alone_keep_the_default", "setup.exe /AUTO   ", 0, "/AUTO   ", false, 1, DEFAULT_FOLDER, 0},
      {"folder_folded_without_blank", "setup.exe /AUTOC:\\TEMP", 0, "/AUTOC:\\TEMP", false, 1, "C\x1A\\TEMP", 0},
      {"folder_after_blank_not_folded", "setup.exe -auto c:\\temp", 0, "-auto c:\\temp", false, 1, "c:\\temp", 0},
      {"longer_word_is_auto_with_a_folder", "setup.exe /AUTOMATIC", 0, "/AUTOMATIC", false, 1, "MATIC", 0},
      {"folder_of_260_characters", "setup.exe /AUTO " + folder_260, 0, "/AUTO " + folder_260, false, 1, folder_260, 0},
      {"quoted_folder_of_260_characters_and_more", "setup.exe /AUTO \"" + folder_260 + "\" x", 0,
       "/AUTO \"" + folder_260 + "\" x", false, 1, folder_260, 0},
      {"folder_of_261_characters_refused", "setup.exe /AUTO " + folder_261, 0, "/AUTO " + folder_261, false, 1,
       DEFAULT_FOLDER, 2},

      // NOAUTO, and switches that change nothing.
      {"noauto_overrides_the_flag", "setup.exe /noauto", 1, "/noauto", false, 0, DEFAULT_FOLDER, 0},
      {"only_the_first_switch_counts", "setup.exe /NOAUTO /AUTO C:\\x", 1, "/NOAUTO /AUTO C:\\x", false, 0,
       DEFAULT_FOLDER, 0},
      {"longer_word_is_noauto", "setup.exe /NOAUTOMATIC", 1, "/NOAUTOMATIC", false, 0, DEFAULT_FOLDER, 0},
      {"too_short_with_flag", "setup.exe /aut", 1, "/aut", false, 1, DEFAULT_FOLDER, 0},
      {"too_short_without_flag", "setup.exe /aut", 0, "/aut", false, 0, DEFAULT_FOLDER, 0},
      {"unknown_word", "setup.exe /XYZZY", 1, "/XYZZY", false, 1, DEFAULT_FOLDER, 0},
      // ACCEPT in front of the switch.
      {"accept_then_auto_with_a_folder", "setup.exe /ACCEPT /AUTO C:\\x", 0, "/ACCEPT /AUTO C:\\x", false, 1, "C:\\x",
       0, true},
      {"accept_in_small_letters_alone", "setup.exe -accept", 1, "-accept", false, 1, DEFAULT_FOLDER, 0, true},
      {"accept_then_noauto", "setup.exe /accept /noauto", 1, "/accept /noauto", false, 0, DEFAULT_FOLDER, 0, true},
      {"accept_after_auto_is_part_of_the_folder", "setup.exe /AUTO C:\\x /ACCEPT", 0, "/AUTO C:\\x /ACCEPT", false, 1,
       "C:\\x /ACCEPT", 0},
      {"longer_word_is_accept_too", "setup.exe /ACCEPTED", 1, "/ACCEPTED", false, 1, DEFAULT_FOLDER, 0, true},
      {"dash_inside_a_path_is_the_first_switch", "setup.exe C:\\my-files /AUTO", 0, "C:\\my-files /AUTO", false, 0,
       DEFAULT_FOLDER, 0},

      // The info request, anywhere and in lower case only.
      {"info_alone", "setup.exe -info", 0, "-info", true, 0, DEFAULT_FOLDER, 0},
      {"info_inside_a_folder", "setup.exe /AUTO C:\\my-info", 0, "/AUTO C:\\my-info", true, 1, "C:\\my-info", 0},
      {"info_inside_a_word", "setup.exe x-infox", 0, "x-infox", true, 0, DEFAULT_FOLDER, 0},
      {"info_in_capitals_is_not_asked", "setup.exe -INFO", 0, "-INFO", false, 0, DEFAULT_FOLDER, 0},
      {"info_in_the_program_name_is_not_asked", "\"C:\\my-info\\setup.exe\"", 0, "", false, 0, DEFAULT_FOLDER, 0},
  };
}

// Makes gtest print only the case name instead of the raw bytes of the struct.
void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

// The tail is cut from the whole line first, and the info request is looked for in the tail only,
// which is why "-info" inside the quoted program name is not seen. The parse then runs on a
// writable copy of that tail.
TEST_P(CommandLineTest, TailSwitchAndFolder) {
  const CommandLineCase& c = GetParam();
  TestContext ctx;
  const char* tail = command_line_tail(c.line.c_str());
  EXPECT_EQ(std::string(tail), c.tail);
  EXPECT_EQ(has_info_request(tail), c.info);

  std::string writable = tail;  // parse_command_line folds the switch word in place
  // The context is set up as SFX_AUTO and the default folder left it, which is the state the parse
  // starts from.
  ctx->config.auto_mode = c.auto_before;
  strcpy(ctx->config.target_folder, DEFAULT_FOLDER);
  // The error line starts with this name, so the expected text below can be built from
  // TEST_PROGRAM.
  set_message_name(TEST_PROGRAM);
  testing::internal::CaptureStderr();
  // The resume point returns 0 when the parse returns, or the escape value when it escapes (2 for
  // a refused folder), so a refusal ends only the lambda and not the test.
  int escape = run_with_resume_point(*ctx, [&] { parse_command_line(*ctx, writable.data()); });
  std::string shown = testing::internal::GetCapturedStderr();

  EXPECT_EQ(escape, c.escape);
  EXPECT_EQ(ctx->config.auto_mode, c.auto_after);
  EXPECT_EQ(ctx->config.accept_license, c.accepted);
  EXPECT_EQ(std::string(ctx->config.target_folder), c.folder);
  if (c.escape != 0) {
    // The message must match byte for byte, including the program name and the line end.
    EXPECT_EQ(shown, std::string(TEST_PROGRAM) + ": Error in folder name specfied on the command line.\n");
  } else {
    EXPECT_EQ(shown, "");
  }
}

// The name generator turns each row's name into the test's suffix, so names must be unique and use
// only letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Startup, CommandLineTest, ::testing::ValuesIn(command_line_cases()),
                         [](const ::testing::TestParamInfo<CommandLineCase>& p) { return p.param.name; });

}  // namespace

namespace {

// The words after "--" go to the command run after unpacking, as typed.
TEST(CommandArguments, SplitAtTheFirstDoubleDashWord) {
  // The tail is cut at the first word that is exactly "--". The blank in front of that word goes
  // with it, and the rest is returned as typed. A "--" inside a path or in front of other letters
  // is not such a word.
  struct Case {
    const char* tail;
    const char* before;     // the tail left for the stub
    const char* arguments;  // null: no "--" word
  } cases[] = {
      {"/AUTO C:\\x -- a \"b c\"", "/AUTO C:\\x", "a \"b c\""},
      {"-- a", "", "a"},
      {"/AUTO x --", "/AUTO x", ""},
      {"x -- a -- b", "x", "a -- b"},
      {"/AUTO C:\\a--b --y", "/AUTO C:\\a--b --y", nullptr},
      {"", "", nullptr},
  };
  for (const Case& c : cases) {
    // The tail is copied because split_command_arguments writes into the buffer it is given.
    std::string tail = c.tail;
    const char* arguments = split_command_arguments(tail.data());
    // For "/AUTO C:\\x -- a \"b c\"" the tail keeps "/AUTO C:\\x" and the arguments are "a \"b
    // c\"", with the quotes kept.
    EXPECT_STREQ(tail.c_str(), c.before) << c.tail;
    // EXPECT_STREQ counts two null pointers as equal, so a null expectation checks that no
    // arguments pointer came back.
    EXPECT_STREQ(arguments, c.arguments) << c.tail;
  }
}

}  // namespace
