#include "packing/packing_threads.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// How far past the entry handed over the threads may go: files without
// bytes add nothing to what is held, and a slot for each of a million
// entries would take more room than their central directory.
constexpr size_t SLOT_WINDOW = 4096;

struct Slot {
  MadeData made;
  std::exception_ptr error;
  bool ready = false;
};

struct Shared {
  const std::vector<SourceEntry>& sources;
  std::mutex lock;
  std::condition_variable may_take, made;
  size_t next = 0;          // the next entry for a thread to take
  size_t handed = 0;        // the next entry to hand over
  uint64_t held = 0;        // bytes_held of the entries taken and not yet handed over
  std::vector<Slot> slots;  // entry i's at i % SLOT_WINDOW
  bool stopping = false;

  explicit Shared(const std::vector<SourceEntry>& s) : sources(s), slots(SLOT_WINDOW) {}
  Slot& slot(size_t i) { return slots[i % SLOT_WINDOW]; }
};

// Moves `next` past the files the caller streams; true when a thread may
// take it (or learn that nothing is left).
bool next_fits(Shared& s) {
  while (s.next < s.sources.size() && !made_whole(s.sources[s.next])) ++s.next;
  if (s.next == s.sources.size()) return true;
  if (s.next >= s.handed + SLOT_WINDOW) return false;
  return s.held == 0 || s.held + bytes_held(s.sources[s.next]) <= whole_file_limit();
}

void work(Shared& s, Compressor& compressor) {
  std::unique_lock<std::mutex> hold(s.lock);
  for (;;) {
    s.may_take.wait(hold, [&] { return s.stopping || next_fits(s); });
    if (s.stopping || s.next == s.sources.size()) return;
    const size_t i = s.next++;
    s.held += bytes_held(s.sources[i]);
    hold.unlock();
    Slot slot;
    try {
      slot.made = make_entry_data(compressor, s.sources[i]);
    } catch (...) {
      slot.error = std::current_exception();
    }
    slot.ready = true;
    hold.lock();
    s.slot(i) = std::move(slot);
    s.made.notify_all();
  }
}

// Stops the threads and waits for them, however the caller leaves.
struct Threads {
  Shared& shared;
  std::vector<std::thread> running;

  explicit Threads(Shared& s) : shared(s) {}
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;
  ~Threads() {
    {
      const std::lock_guard<std::mutex> hold(shared.lock);
      shared.stopping = true;
    }
    shared.may_take.notify_all();
    for (std::thread& t : running) t.join();
  }
};

// Entry i is handed over, and the `bytes` it held are free.
void hand_over(Shared& s, size_t i, uint64_t bytes) {
  {
    const std::lock_guard<std::mutex> hold(s.lock);
    s.held -= bytes;
    s.handed = i + 1;
  }
  s.may_take.notify_all();
}

}  // namespace

void make_in_order(const std::vector<SourceEntry>& sources, const Packing& packing,
                   const std::function<void(size_t, MadeData*)>& take) {
  Shared shared(sources);
  // Made here, where running out of memory is an error like any other.
  std::vector<std::unique_ptr<Compressor>> compressors;
  const size_t count = std::clamp<size_t>(packing.threads, 1, std::max<size_t>(sources.size(), 1));
  for (size_t k = 0; k < count; ++k) compressors.push_back(std::make_unique<Compressor>(packing.compression));
  Threads threads(shared);
  for (auto& compressor : compressors) threads.running.emplace_back(work, std::ref(shared), std::ref(*compressor));

  for (size_t i = 0; i < sources.size(); ++i) {
    if (!made_whole(sources[i])) {
      take(i, nullptr);
      hand_over(shared, i, 0);
      continue;
    }
    Slot slot;
    {
      std::unique_lock<std::mutex> hold(shared.lock);
      shared.made.wait(hold, [&] { return shared.slot(i).ready; });
      slot = std::exchange(shared.slot(i), Slot());
    }
    if (slot.error) std::rethrow_exception(slot.error);
    take(i, &slot.made);
    slot.made.bytes = Bytes();
    hand_over(shared, i, bytes_held(sources[i]));
  }
}
