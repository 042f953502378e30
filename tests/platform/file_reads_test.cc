// The seam's reads, skips and seeks on Linux go through a read-ahead block;
// whatever the mix of calls, each read must give the bytes at the position a
// plain file would be at, and that is the position the seam tells. A read at
// a position of its own (a worker's) reads there and moves nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

class FileReads : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tovrin-reads-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    path_ = name;
    // Larger than two read-ahead blocks, and no multiple of one.
    bytes_.resize(200000);
    for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    ASSERT_EQ(write(fd, bytes_.data(), bytes_.size()), static_cast<ssize_t>(bytes_.size()));
    close(fd);
  }
  void TearDown() override { unlink(path_.c_str()); }

  std::string path_;
  std::vector<uint8_t> bytes_;
};

TEST_F(FileReads, EveryMixOfCallsReadsWhereAPlainFileWould) {
  std::mt19937 random(7);
  const uint32_t size = static_cast<uint32_t>(bytes_.size());
  for (int round = 0; round < 60; ++round) {
    FileHandle file = file_open_read(path_.c_str());
    ASSERT_NE(file, NO_FILE);
    uint32_t position = 0;  // where a plain file would be
    for (int step = 0; step < 300; ++step) {
      // Small and large amounts: within the block, across it, past it.
      const uint32_t amounts[] = {1, 4, 26, 2048, 65535, 65536, 70000};
      const uint32_t amount = amounts[random() % 7] + random() % 3;
      ASSERT_EQ(file_position(file), position) << "round " << round << " step " << step;
      switch (random() % 5) {
        case 0: {
          std::vector<uint8_t> got(amount);
          const int32_t n = file_read(file, got.data(), amount);
          const uint32_t expected = position + amount <= size ? amount : size - position;
          ASSERT_EQ(n, static_cast<int32_t>(expected)) << "round " << round << " step " << step;
          ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, bytes_.begin() + position))
              << "round " << round << " step " << step;
          position += expected;
          break;
        }
        case 1:
          if (position + amount > size) break;
          ASSERT_TRUE(file_skip(file, amount));
          position += amount;
          break;
        case 2:
          if (amount > position) break;
          ASSERT_TRUE(file_skip_back(file, amount));
          position -= amount;
          break;
        case 3: {
          const uint32_t to = static_cast<uint32_t>(random() % size);
          ASSERT_TRUE(file_seek_to(file, to));
          position = to;
          break;
        }
        case 4: {
          const uint32_t at = static_cast<uint32_t>(random() % (size + 10));
          std::vector<uint8_t> got(amount);
          const int32_t n = file_read_at(file, got.data(), amount, at);
          const uint32_t expected = at >= size ? 0 : at + amount <= size ? amount : size - at;
          ASSERT_EQ(n, static_cast<int32_t>(expected)) << "round " << round << " step " << step;
          ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, bytes_.begin() + (at < size ? at : size)))
              << "round " << round << " step " << step;
          break;
        }
      }
    }
    file_close(file);
  }
}

// A file closed and another opened in its place (the next disk of a spanned
// set gets the same descriptor) never reads the first one's bytes.
TEST_F(FileReads, AFileOpenedAfterAnotherReadsItsOwnBytes) {
  FileHandle first = file_open_read(path_.c_str());
  uint8_t byte;
  ASSERT_EQ(file_read(first, &byte, 1), 1);
  file_close(first);
  const std::string other = path_ + ".other";
  FILE* f = fopen(other.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("other", f);
  fclose(f);
  FileHandle second = file_open_read(other.c_str());
  char text[8] = {};
  EXPECT_EQ(file_read(second, text, sizeof text), 5);
  EXPECT_STREQ(text, "other");
  file_close(second);
  unlink(other.c_str());
}

// The Windows stub's profile keeps to 4 GiB.
#ifndef TOVRIN_WINDOWS_PROFILE
// Positions past 4 GiB, in a sparse file: a seek, a skip and a worker's read
// each reach the bytes there, the position told is the whole 64 bits, and a
// count no file position holds ends at the file's end instead of moving back.
TEST(FileReadsPast4GiB, SeekSkipAndReadAtReachTheBytesThere) {
  char name[] = "/tmp/tovrin-sparse-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  const uint64_t far = (uint64_t{5} << 32) + 12345;
  const char marker[] = "past four GiB";
  const bool written =
      pwrite(fd, marker, sizeof marker, static_cast<off_t>(far)) == static_cast<ssize_t>(sizeof marker);
  close(fd);
  if (!written) {
    unlink(name);
    GTEST_SKIP() << "this file system takes no sparse file past 4 GiB in /tmp";
  }
  FileHandle file = file_open_read(name);
  ASSERT_NE(file, NO_FILE);
  char got[sizeof marker] = {};
  ASSERT_TRUE(file_seek_to(file, far));
  EXPECT_EQ(file_position(file), far);
  EXPECT_EQ(file_read(file, got, sizeof got), static_cast<int32_t>(sizeof got));
  EXPECT_STREQ(got, marker);
  EXPECT_EQ(file_position(file), far + sizeof marker);

  ASSERT_TRUE(file_seek_to(file, 100));
  uint8_t byte;
  ASSERT_EQ(file_read(file, &byte, 1), 1);
  ASSERT_TRUE(file_skip(file, far - 101));
  EXPECT_EQ(file_position(file), far);
  std::fill(std::begin(got), std::end(got), 0);
  EXPECT_EQ(file_read(file, got, sizeof got), static_cast<int32_t>(sizeof got));
  EXPECT_STREQ(got, marker);

  std::fill(std::begin(got), std::end(got), 0);
  EXPECT_EQ(file_read_at(file, got, sizeof got, far), static_cast<int32_t>(sizeof got));
  EXPECT_STREQ(got, marker);
  EXPECT_EQ(file_read_at(file, got, sizeof got, UINT64_MAX - 4), 0);

  ASSERT_TRUE(file_seek_to(file, 10));
  EXPECT_FALSE(file_skip(file, UINT64_MAX - 5));
  EXPECT_EQ(file_read(file, &byte, 1), 0);
  EXPECT_FALSE(file_seek_to(file, UINT64_MAX - 5));
  file_close(file);
  unlink(name);
}
#endif

}  // namespace
