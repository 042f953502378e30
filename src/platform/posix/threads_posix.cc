// Threads and monitors on Linux: POSIX threads, which the C library holds
// (glibc's since 2.34, musl's always), so the static stubs link no more.
#include <pthread.h>
#include <signal.h>

#include <ctime>

#include "platform/platform.h"

namespace {

struct Thread {
  pthread_t id;
  void (*body)(void*);
  void* argument;
};

void* run_thread(void* thread) {
  const Thread& t = *static_cast<Thread*>(thread);
  t.body(t.argument);
  return nullptr;
}

// The conditions follow the record in the same allocation.
struct Monitor {
  pthread_mutex_t lock;
  int count;
  pthread_cond_t* conditions;
};
static_assert(sizeof(Monitor) % alignof(pthread_cond_t) == 0, "the conditions follow the record aligned");

}  // namespace

ThreadHandle thread_start(void (*body)(void*), void* argument) {
  Thread* thread = static_cast<Thread*>(allocate_zeroed(sizeof(Thread)));
  if (!thread) return nullptr;
  thread->body = body;
  thread->argument = argument;
  // A new thread takes the signal mask of the one that starts it.
  sigset_t all, kept;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &kept);
  const bool started = pthread_create(&thread->id, nullptr, run_thread, thread) == 0;
  pthread_sigmask(SIG_SETMASK, &kept, nullptr);
  if (started) return thread;
  release_memory(thread);
  return nullptr;
}

void thread_join(ThreadHandle thread) {
  pthread_join(static_cast<Thread*>(thread)->id, nullptr);
  release_memory(thread);
}

MonitorHandle monitor_create(int conditions) {
  const size_t size = sizeof(Monitor) + static_cast<size_t>(conditions) * sizeof(pthread_cond_t);
  Monitor* monitor = static_cast<Monitor*>(allocate_zeroed(size));
  if (!monitor) return nullptr;
  monitor->conditions = reinterpret_cast<pthread_cond_t*>(monitor + 1);
  pthread_mutex_init(&monitor->lock, nullptr);
  // Timed waits count on the monotonic clock, which a change of the
  // system's time does not move.
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  monitor->count = conditions;
  for (int i = 0; i < conditions; ++i) pthread_cond_init(&monitor->conditions[i], &attributes);
  pthread_condattr_destroy(&attributes);
  return monitor;
}

void monitor_destroy(MonitorHandle handle) {
  Monitor* monitor = static_cast<Monitor*>(handle);
  if (!monitor) return;
  for (int i = 0; i < monitor->count; ++i) pthread_cond_destroy(&monitor->conditions[i]);
  pthread_mutex_destroy(&monitor->lock);
  release_memory(monitor);
}

void monitor_enter(MonitorHandle monitor) { pthread_mutex_lock(&static_cast<Monitor*>(monitor)->lock); }

void monitor_leave(MonitorHandle monitor) { pthread_mutex_unlock(&static_cast<Monitor*>(monitor)->lock); }

void monitor_wait(MonitorHandle handle, int condition, uint32_t milliseconds) {
  Monitor* monitor = static_cast<Monitor*>(handle);
  if (milliseconds == 0) {
    pthread_cond_wait(&monitor->conditions[condition], &monitor->lock);
    return;
  }
  timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  const long nanoseconds = until.tv_nsec + static_cast<long>(milliseconds % 1000) * 1000000;
  until.tv_sec += static_cast<time_t>(milliseconds / 1000 + nanoseconds / 1000000000);
  until.tv_nsec = nanoseconds % 1000000000;
  pthread_cond_timedwait(&monitor->conditions[condition], &monitor->lock, &until);
}

void monitor_signal(MonitorHandle monitor, int condition) {
  pthread_cond_signal(&static_cast<Monitor*>(monitor)->conditions[condition]);
}
