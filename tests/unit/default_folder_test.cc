// The folder offered when none is configured: TMP, else TEMP, one trailing
// backslash taken off, and the TEMP subfolder made when it is missing. The
// Windows folder itself exists only on Windows; the Wine tests cover it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "session/run_context.h"
#include "test_context.h"
#include "startup/default_folder.h"

namespace {

// Sets or (with nullopt) removes an environment variable for one test.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string stripped(const char* path) {
  char buffer[300];
  strcpy(buffer, path);
  strip_trailing_backslash(buffer);
  return buffer;
}

TEST(StripTrailingBackslash, TakesOffOneBackslashUnlessItEndsARoot) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"C:\\TMP\\", "C:\\TMP"},
      {"ab\\", "ab"},
      {"D:\\", "D:\\"},              // the root of a drive
      {"C:\\TMP\\\\", "C:\\TMP\\\\"},  // a doubled separator stays
      {"a\\", "a\\"},                // not longer than two characters
      {"\\\\", "\\\\"},
      {"C:\\TMP/", "C:\\TMP/"},      // only a backslash is taken off
      {"C:\\TMP", "C:\\TMP"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(stripped(c.path), c.expected) << "path " << c.path;
}

TEST(FolderFromEnv, AcceptsOnlyANonEmptyValueThatFits) {
  char candidate[264];
  {
    ScopedVariable tmp("TMP", "C:\\Tovrin Tmp\\");
    ASSERT_TRUE(folder_from_env("TMP", candidate));
    EXPECT_STREQ(candidate, "C:\\Tovrin Tmp\\");  // choose_default_folder strips it
  }
  {
    ScopedVariable tmp("TMP", "");
    EXPECT_FALSE(folder_from_env("TMP", candidate));
  }
  {
    ScopedVariable tmp("TMP", std::nullopt);
    EXPECT_FALSE(folder_from_env("TMP", candidate));
  }
  {
    ScopedVariable tmp("TMP", std::string(261, 'f'));  // no room for the terminator
    EXPECT_FALSE(folder_from_env("TMP", candidate));
  }
}

TEST(ChooseDefaultFolder, TakesTmpThenTemp) {
  TestContext ctx;
  struct Case {
    const char* what;
    std::optional<std::string> tmp, temp;
    const char* expected;
  };
  const Case cases[] = {
      {"TMP first", "C:\\TMP\\", "C:\\TEMP", "C:\\TMP"},
      {"empty TMP skipped", "", "C:\\TEMP\\", "C:\\TEMP"},
      {"no TMP", std::nullopt, "D:\\", "D:\\"},
  };
  for (const Case& c : cases) {
    ScopedVariable tmp("TMP", c.tmp);
    ScopedVariable temp("TEMP", c.temp);
    char folder[261] = "unchanged";
    EXPECT_TRUE(choose_default_folder(*ctx, folder)) << c.what;
    EXPECT_STREQ(folder, c.expected) << c.what;
  }
}

TEST(ChooseDefaultFolder, WithoutAnyCandidateLeavesTheFolderAlone) {
  // No TMP, no TEMP, and the console has no Windows folder.
  TestContext ctx;
  ScopedVariable tmp("TMP", std::nullopt);
  ScopedVariable temp("TEMP", std::nullopt);
  char folder[261] = "unchanged";
  EXPECT_FALSE(choose_default_folder(*ctx, folder));
  EXPECT_STREQ(folder, "unchanged");
}

class EnsureTempSubfolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("tovrin-default-folder-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path root_;
  TestContext ctx_;
};

TEST_F(EnsureTempSubfolder, MakesTheMissingFolderAndTakesItWhenThere) {
  for (const char* separator : {"", "/"}) {
    char path[264];
    snprintf(path, sizeof path, "%s%s", root_.c_str(), separator);
    ASSERT_TRUE(ensure_temp_subfolder(*ctx_, path)) << separator;
    EXPECT_EQ(std::string(path), root_.string() + "/TEMP");
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "TEMP"));
  }
}

TEST_F(EnsureTempSubfolder, RefusesAFileNamedTemp) {
  FILE* file = fopen((root_ / "TEMP").c_str(), "w");
  ASSERT_NE(file, nullptr);
  fclose(file);
  char path[264];
  snprintf(path, sizeof path, "%s", root_.c_str());
  EXPECT_FALSE(ensure_temp_subfolder(*ctx_, path));
}

TEST_F(EnsureTempSubfolder, RefusesAFolderThatCannotBeMade) {
  char path[264];
  snprintf(path, sizeof path, "%s/missing/parent", root_.c_str());
  EXPECT_FALSE(ensure_temp_subfolder(*ctx_, path));
  EXPECT_FALSE(std::filesystem::exists(root_ / "missing"));
}

}  // namespace
