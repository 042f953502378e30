// The folder offered when none is configured: TMP, else TEMP, one trailing
// backslash taken off, and the TEMP subfolder made when it is missing. The
// Windows folder itself exists only on Windows; the Wine tests cover it.
#include "startup/default_folder.h"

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
      {"D:\\", "D:\\"},                // the root of a drive
      {"C:\\TMP\\\\", "C:\\TMP\\\\"},  // a doubled separator stays
      {"a\\", "a\\"},                  // not longer than two characters
      {"\\\\", "\\\\"},
      {"C:\\TMP/", "C:\\TMP/"},  // only a backslash is taken off
      {"C:\\TMP", "C:\\TMP"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(stripped(c.path), c.expected) << "path " << c.path;
}

// TMP is taken as it is (one trailing backslash comes off later), when it is
// set, not empty, and fits with its terminator; else TEMP; with neither, and
// no Windows folder on the console, the folder is left alone.
TEST(DefaultFolder, TakesTmpThenTempWhenSetNotEmptyAndFitting) {
  TestContext ctx;
  struct Case {
    const char* what;
    std::optional<std::string> tmp, temp;
    bool tmp_taken;
    const char* chosen;  // nullptr: no folder chosen
  };
  const Case cases[] = {
      {"TMP first", "C:\\TMP\\", "C:\\TEMP", true, "C:\\TMP"},
      {"TMP with a blank", "C:\\Tovrin Tmp\\", std::nullopt, true, "C:\\Tovrin Tmp"},
      {"empty TMP skipped", "", "C:\\TEMP\\", false, "C:\\TEMP"},
      {"no TMP", std::nullopt, "D:\\", false, "D:\\"},
      {"TMP with no room for its terminator", std::string(261, 'f'), "C:\\TEMP", false, "C:\\TEMP"},
      {"neither", std::nullopt, std::nullopt, false, nullptr},
  };
  for (const Case& c : cases) {
    ScopedVariable tmp("TMP", c.tmp);
    ScopedVariable temp("TEMP", c.temp);
    char candidate[264] = "";
    EXPECT_EQ(folder_from_env("TMP", candidate), c.tmp_taken) << c.what;
    if (c.tmp_taken) {
      EXPECT_EQ(std::string(candidate), *c.tmp) << c.what;
    }
    char folder[261] = "unchanged";
    EXPECT_EQ(choose_default_folder(*ctx, folder), c.chosen != nullptr) << c.what;
    EXPECT_STREQ(folder, c.chosen ? c.chosen : "unchanged") << c.what;
  }
}

class EnsureTempSubfolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("tovrin-default-folder-" + std::to_string(getpid()) + "-" +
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
