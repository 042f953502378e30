// The disk requests of a spanned set, with drives and answers supplied by the
// test: this program links its own volume_label and message_box in place of
// the platform's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "extract/spanned.h"
#include "format/sfx_header.h"
#include "platform/platform.h"
#include "session/reports.h"
#include "test_context.h"

extern SfxHeader stub_sfx_header;

namespace {

struct Box {
  std::string text;
  unsigned type;
};

std::deque<std::string> labels;  // one per label read; "" is a drive without a disk
std::deque<int> answers;         // one per message box
std::vector<Box> boxes;
std::vector<std::string> drives_read;

}  // namespace

bool volume_label(const char* drive, char* label, uint32_t capacity) {
  drives_read.push_back(drive);
  if (labels.empty()) ADD_FAILURE() << "a label read the test did not expect";
  std::string next = labels.empty() ? "" : labels.front();
  if (!labels.empty()) labels.pop_front();
  if (next.empty()) return false;
  snprintf(label, capacity, "%s", next.c_str());
  return true;
}

bool drive_exists(char) { return true; }

int message_box(WindowHandle, const char* text, const char*, unsigned type) {
  boxes.push_back({text, type});
  if (answers.empty()) {
    // Abort, so that a box asked again and again ends the request.
    ADD_FAILURE() << "a box the test did not expect: " << text;
    return ANSWER_ABORT;
  }
  int answer = answers.front();
  answers.pop_front();
  return answer;
}

namespace {

class SpannedDisks : public ::testing::Test {
 protected:
  void SetUp() override {
    labels.clear();
    answers.clear();
    boxes.clear();
    drives_read.clear();
    saved_header_ = stub_sfx_header;
    char folder[] = "/tmp/tovrin-disks-XXXXXX";
    folder_ = mkdtemp(folder);
    for (const char* name : {"SETUP.EXE", "SETUP.ZIP"}) std::ofstream(folder_ + "/" + name) << name;
    snprintf(ctx->self_path, sizeof ctx->self_path, "%s/SETUP.EXE", folder_.c_str());
  }
  void TearDown() override {
    stub_sfx_header = saved_header_;
    file_close(ctx->input.archive_file);
    ctx->input.archive_file = NO_FILE;
    std::string command = "rm -rf " + folder_;
    EXPECT_EQ(system(command.c_str()), 0);
    EXPECT_TRUE(labels.empty()) << "labels left unread";
    EXPECT_TRUE(answers.empty()) << "answers left unused";
  }
  // The content of the segment the request opened.
  std::string opened() {
    char buffer[16] = {};
    file_read(ctx->input.archive_file, buffer, sizeof buffer - 1);
    return buffer;
  }
  TestContext ctx;
  std::string folder_;
  SfxHeader saved_header_;
};

TEST(DiskLabels, NumberOfALabel) {
  const struct {
    const char* label;
    uint16_t disk;
  } cases[] = {
      {"PKBACK# 001", 1},       {"PKBACK#.004", 4},      {"PKBACK# 7A", 7},
      {"PKBACK# 65535", 65535}, {"PKBACK#001", NO_DISK},  // no separator between the prefix and the digits
      {"pkback# 001", NO_DISK},                           // the prefix is compared exactly
      {"PKBACK# ", NO_DISK},                              // a separator and no digit
      {"BACKUP 001", NO_DISK},  {"", NO_DISK},
  };
  for (const auto& c : cases) EXPECT_EQ(disk_number_of_label(c.label), c.disk) << c.label;
}

TEST_F(SpannedDisks, RightDiskOpensItsSegmentWithoutAQuestion) {
  labels = {"PKBACK# 002"};
  request_disk(*ctx, 2, 0);
  EXPECT_EQ(ctx->input.disk_number, 2);
  EXPECT_EQ(opened(), "SETUP.ZIP");
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(drives_read.front(), "/:");  // the drive is the path's first character
}

TEST_F(SpannedDisks, WrongDiskAsksForTheRightOneUntilItIsThere) {
  labels = {"PKBACK# 002", "PKBACK# 002", "PKBACK# 003"};
  answers = {ANSWER_OK, ANSWER_OK};
  request_disk(*ctx, 3, 1);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Please insert disk 3 in drive /:.");
  EXPECT_EQ(boxes[0].type, BOX_OK_CANCEL);
  EXPECT_EQ(ctx->input.disk_number, 3);
  EXPECT_EQ(opened(), "SETUP.EXE");
}

TEST_F(SpannedDisks, NoLabelOffersAbortRetryIgnore) {
  // Retry reads the label again; Ignore takes the disk as the one asked for.
  labels = {"", "NOT A SET"};
  answers = {ANSWER_RETRY, ANSWER_IGNORE};
  request_disk(*ctx, 2, 0);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text,
            "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number 2.");
  EXPECT_EQ(boxes[0].type, BOX_ABORT_RETRY_IGNORE | BOX_ICON_QUESTION);
  EXPECT_EQ(ctx->input.disk_number, 2);
  EXPECT_EQ(opened(), "SETUP.ZIP");
}

TEST_F(SpannedDisks, EveryAnswerButRetryIgnoreOrOkEndsTheRunSilently) {
  // Escape on a box, or closing it, answers Cancel, also where the box has
  // no Cancel button; the console's closed input answers nothing.
  const struct {
    const char* label;  // "" brings Abort/Retry/Ignore, another disk OK/Cancel
    int answer;
  } cases[] = {
      {"", ANSWER_ABORT},           {"", ANSWER_CANCEL}, {"", ANSWER_NONE}, {"PKBACK# 001", ANSWER_CANCEL},
      {"PKBACK# 001", ANSWER_NONE},
  };
  for (const auto& c : cases) {
    labels = {c.label};
    answers = {c.answer};
    boxes.clear();
    EXPECT_EQ(run_with_resume_point(*ctx, [&] { request_disk(*ctx, 2, 0); }), 2) << c.label << c.answer;
    EXPECT_EQ(boxes.size(), 1u) << c.label << c.answer;  // the question, and nothing after it
    EXPECT_EQ(ctx->input.archive_file, NO_FILE);
  }
}

TEST_F(SpannedDisks, DiskPastTheLastIsADamagedSetNamingTheSegmentThatRanShort) {
  // The header's disk count, with 0 from a building tool that left it out:
  // then any disk may be asked for, as the set cannot tell its end.
  const struct {
    uint16_t disk_count;
    bool damaged;
  } cases[] = {{3, true}, {4, false}, {0, false}};
  for (const auto& c : cases) {
    stub_sfx_header.disk_count = c.disk_count;
    boxes.clear();
    labels = {"PKBACK# 003"};
    request_disk(*ctx, 3, 0);
    if (c.damaged) {
      answers = {ANSWER_OK};
    } else {
      labels = {"PKBACK# 004"};
    }
    const int escaped = run_with_resume_point(*ctx, [&] { request_disk(*ctx, 4, 0); });
    if (!c.damaged) {
      EXPECT_EQ(escaped, 0) << c.disk_count;
      EXPECT_TRUE(boxes.empty()) << c.disk_count;
      continue;
    }
    EXPECT_EQ(escaped, 2);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The set of disks is damaged or incomplete: " + folder_ +
                                 "/SETUP.ZIP on disk 3 ends before the archive does.  "
                                 "Possible cause: a damaged disk or file transfer error.");
    EXPECT_EQ(boxes[0].type, BOX_ICON_ERROR);
  }
}

TEST_F(SpannedDisks, ReadErrorsNameTheSegmentOpen) {
  labels = {"PKBACK# 002"};
  request_disk(*ctx, 2, 0);
  answers = {ANSWER_OK};
  EXPECT_EQ(run_with_resume_point(*ctx, [&] { report_read_error(*ctx, READ_ERROR_CENTRAL_HEADER); }), 2);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "Error reading " + folder_ + "/SETUP.ZIP.  Possible cause: bad disk or file transfer error. <6>");
}

TEST_F(SpannedDisks, MissingSegmentIsReportedAsDamage) {
  unlink((folder_ + "/SETUP.ZIP").c_str());
  labels = {"PKBACK# 001"};
  answers = {ANSWER_OK};
  EXPECT_EQ(run_with_resume_point(*ctx, [&] { request_disk(*ctx, 1, 0); }), 2);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Tovrin Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error");
}

TEST_F(SpannedDisks, PathWithoutAnExtensionGetsOneAppended) {
  snprintf(ctx->self_path, sizeof ctx->self_path, "%s/SETUP", folder_.c_str());
  labels = {"PKBACK# 001"};
  request_disk(*ctx, 1, 0);
  EXPECT_EQ(opened(), "SETUP.ZIP");
}

}  // namespace
