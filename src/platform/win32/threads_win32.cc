// Threads and monitors on Windows, for a solid image's decoder, made of
// auto-reset events alone: the lock is one that is set while the lock is
// free, and each condition has one. An event set while no thread waits
// stays set, so a signal given between a waiter's letting go of the lock and
// its wait is not lost; a wait it ends early is one of those a waiter looks
// again after. A solid run takes the lock a few times for each 32 KiB.
#include <windows.h>

#include "platform/platform.h"

namespace {

struct Thread {
  HANDLE handle;
  void (*body)(void*);
  void* argument;
};

DWORD WINAPI run_thread(void* thread) {
  const Thread& t = *static_cast<Thread*>(thread);
  t.body(t.argument);
  return 0;
}

// The events, the lock's first, follow the record in the same allocation.
struct Monitor {
  int count;
  HANDLE* events;
};

HANDLE* monitor_events(MonitorHandle monitor) { return static_cast<Monitor*>(monitor)->events; }

}  // namespace

ThreadHandle thread_start(void (*body)(void*), void* argument) {
  Thread* thread = static_cast<Thread*>(allocate_zeroed(sizeof(Thread)));
  if (!thread) return nullptr;
  thread->body = body;
  thread->argument = argument;
  thread->handle = CreateThread(nullptr, 0, run_thread, thread, 0, nullptr);
  if (thread->handle) return thread;
  release_memory(thread);
  return nullptr;
}

void thread_join(ThreadHandle handle) {
  Thread* thread = static_cast<Thread*>(handle);
  WaitForSingleObject(thread->handle, INFINITE);
  CloseHandle(thread->handle);
  release_memory(thread);
}

MonitorHandle monitor_create(int conditions) {
  Monitor* monitor = static_cast<Monitor*>(allocate_zeroed(sizeof(Monitor) + (conditions + 1) * sizeof(HANDLE)));
  if (!monitor) return nullptr;
  monitor->events = reinterpret_cast<HANDLE*>(monitor + 1);
  // Counted as made, so that a failure lets go of those that were; the
  // lock's is made set.
  for (; monitor->count <= conditions; ++monitor->count) {
    monitor->events[monitor->count] = CreateEventA(nullptr, FALSE, monitor->count == 0, nullptr);
    if (!monitor->events[monitor->count]) {
      monitor_destroy(monitor);
      return nullptr;
    }
  }
  return monitor;
}

void monitor_destroy(MonitorHandle handle) {
  Monitor* monitor = static_cast<Monitor*>(handle);
  if (!monitor) return;
  for (int i = 0; i < monitor->count; ++i) CloseHandle(monitor->events[i]);
  release_memory(monitor);
}

void monitor_enter(MonitorHandle monitor) { WaitForSingleObject(monitor_events(monitor)[0], INFINITE); }

void monitor_leave(MonitorHandle monitor) { SetEvent(monitor_events(monitor)[0]); }

void monitor_wait(MonitorHandle monitor, int condition, uint32_t milliseconds) {
  monitor_leave(monitor);
  WaitForSingleObject(monitor_events(monitor)[1 + condition], milliseconds ? milliseconds : INFINITE);
  monitor_enter(monitor);
}

void monitor_signal(MonitorHandle monitor, int condition) { SetEvent(monitor_events(monitor)[1 + condition]); }
