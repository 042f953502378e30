// The seam's threads leave signals to the thread that started them: an
// interrupt during a run must reach the main thread, which asks whether to
// abort, never a worker.
#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>

#include "platform/platform.h"

namespace {

struct Seen {
  sigset_t mask;
};

void look_at_mask(void* seen) { pthread_sigmask(SIG_BLOCK, nullptr, &static_cast<Seen*>(seen)->mask); }

TEST(Threads, TakeNoSignalsAndLeaveTheStartersMaskAsItWas) {
  sigset_t before, after;
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  Seen seen{};
  const ThreadHandle thread = thread_start(look_at_mask, &seen);
  ASSERT_NE(thread, nullptr);
  thread_join(thread);
  pthread_sigmask(SIG_BLOCK, nullptr, &after);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) {
    EXPECT_TRUE(sigismember(&seen.mask, signal)) << signal;
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
  }
}

}  // namespace
