// How a session's end becomes the program's exit code: the codes the
// console's --help, the README and the man page promise, whatever ended it.
#include "session/process_result.h"

#include <gtest/gtest.h>

#include <functional>

#include "session/escape.h"
#include "session/reports.h"
#include "test_context.h"

namespace {

TEST(ProcessResult, EachEndingGivesItsDocumentedExitCode) {
  struct Row {
    const char* ending;
    std::function<void(RunContext&)> body;
    int exit_code;
  };
  const Row rows[] = {
      {"a run that ends well", [](RunContext&) {}, 0},
      {"cancel at an overwrite question", [](RunContext& ctx) { raise_escape(ctx, ESCAPE_CANCEL); }, 1},
      {"an abort", [](RunContext& ctx) { silent_abort(ctx); }, 2},
  };
  for (const Row& row : rows) {
    TestContext ctx;
    const int escape = run_with_resume_point(*ctx, [&] { row.body(*ctx); });
    EXPECT_EQ(static_cast<int>(result_of_escape(escape)), row.exit_code) << row.ending;
  }
  EXPECT_EQ(RESULT_DONE, 0);
  EXPECT_EQ(RESULT_DECLINED, 1);
  EXPECT_EQ(RESULT_FAILED, 2);
}

}  // namespace
