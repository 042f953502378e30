// mksfx's check that a file it packs did not change while it was read: a
// rewrite in place at the same size shows only in the file's times.
#include "files/file_changes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

class MksfxFileChanges : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tovrin-file-changes-XXXXXX";
    fd_ = mkstemp(name);
    ASSERT_GE(fd_, 0);
    path_ = name;
    write_bytes("old contents");
    ASSERT_EQ(fstat(fd_, &opened_), 0);
  }
  void TearDown() override {
    close(fd_);
    unlink(path_.c_str());
  }
  void write_bytes(const std::string& bytes) {
    ASSERT_EQ(pwrite(fd_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }

  int fd_ = -1;
  std::string path_;
  struct stat opened_ {};
};

TEST_F(MksfxFileChanges, AFileLeftAloneHasNotChanged) {
  char buffer[64];
  ASSERT_GT(pread(fd_, buffer, sizeof buffer, 0), 0);
  EXPECT_FALSE(changed_since(fd_, opened_));
}

TEST_F(MksfxFileChanges, ARewriteInPlaceAtTheSameSizeHasChanged) {
  // File times move by the kernel's clock tick: rewritten until the change
  // time shows it, then given back its modification time, as a writer
  // covering its tracks would.
  struct stat now {};
  for (int attempt = 0;
       attempt < 1000 && now.st_ctim.tv_sec == opened_.st_ctim.tv_sec && now.st_ctim.tv_nsec == opened_.st_ctim.tv_nsec;
       ++attempt) {
    usleep(1000);
    write_bytes("new contents");
    ASSERT_EQ(fstat(fd_, &now), 0);
  }
  const struct timespec times[2] = {{0, UTIME_OMIT}, opened_.st_mtim};
  ASSERT_EQ(futimens(fd_, times), 0);
  ASSERT_EQ(fstat(fd_, &now), 0);
  ASSERT_EQ(now.st_size, opened_.st_size);
  ASSERT_EQ(now.st_mtim.tv_nsec, opened_.st_mtim.tv_nsec);
  EXPECT_TRUE(changed_since(fd_, opened_));
}

TEST_F(MksfxFileChanges, AnotherModificationTimeOrSizeHasChanged) {
  const struct timespec earlier[2] = {{0, UTIME_OMIT}, {opened_.st_mtim.tv_sec - 1, 0}};
  ASSERT_EQ(futimens(fd_, earlier), 0);
  EXPECT_TRUE(changed_since(fd_, opened_));
  ASSERT_EQ(ftruncate(fd_, 1), 0);
  EXPECT_TRUE(changed_since(fd_, opened_));
}

}  // namespace
