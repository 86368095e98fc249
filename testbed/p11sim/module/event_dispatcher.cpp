// SPDX-License-Identifier: Apache-2.0
#include "event_dispatcher.h"

#include <algorithm>
#include <chrono>

namespace p11sim {

namespace {
// Queues events under a lock and hands them to the registered callbacks from one worker thread,
// oldest first. Post adds an event and wakes the worker, which copies the callback list, drops the
// lock for the calls and then signals Flush. When a wait passes with nothing queued, the worker
// runs the tick instead. A generation number decides which worker may go on, so a stopped loop
// ends even if Start has already made a new one.
constexpr auto kTickPeriod = std::chrono::milliseconds(200);
constexpr size_t kMaxQueued = 1024;
}  // namespace

EventDispatcher::~EventDispatcher() { Stop(); }

void EventDispatcher::Start(Tick tick) {
  std::lock_guard lock(mutex_);
  if (running_) return;
  tick_ = std::move(tick);
  running_ = true;
  thread_ = std::thread(&EventDispatcher::Run, this, ++generation_);
}

void EventDispatcher::Stop() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    ++generation_;
    running_ = false;
    queue_.clear();
    thread = std::move(thread_);
  }
  wake_.notify_all();
  idle_.notify_all();
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();  // stopped from inside a callback: the loop ends after it returns
  } else if (thread.joinable()) {
    thread.join();
  }
}

void EventDispatcher::Register(ModuleEventCallbackFn callback) {
  std::lock_guard lock(mutex_);
  if (!callback) {
    callbacks_.clear();
  } else if (std::find(callbacks_.begin(), callbacks_.end(), callback) == callbacks_.end()) {
    callbacks_.push_back(callback);
  }
}

void EventDispatcher::Post(CK_SLOT_ID slot, uint32_t code) {
  {
    std::lock_guard lock(mutex_);
    // A full queue loses its oldest event: post number 1025 with none taken drops the first.
    if (queue_.size() >= kMaxQueued) queue_.pop_front();
    queue_.push_back({slot, code});
  }
  wake_.notify_all();
}

void EventDispatcher::Flush() {
  std::unique_lock lock(mutex_);
  if (thread_.get_id() == std::this_thread::get_id()) return;
  idle_.wait(lock, [this] { return !running_ || (queue_.empty() && !delivering_); });
}

void EventDispatcher::Run(uint64_t generation) {
  std::unique_lock lock(mutex_);
  auto stopped = [this, generation] { return generation_ != generation; };
  while (!stopped()) {
    wake_.wait_for(lock, kTickPeriod, [&] { return stopped() || !queue_.empty(); });
    if (stopped()) break;
    if (queue_.empty()) {
      // Copied under the lock and run without it, because Start may replace tick_ in the meantime.
      Tick tick = tick_;
      lock.unlock();
      if (tick) tick();
      lock.lock();
      continue;
    }
    Event event = queue_.front();
    queue_.pop_front();
    // The copy lets a callback call Register without disturbing the loop over the list.
    std::vector<ModuleEventCallbackFn> callbacks = callbacks_;
    delivering_ = true;
    lock.unlock();
    for (ModuleEventCallbackFn callback : callbacks) {
      uint32_t code = event.code;  // each callback gets its own copy to read
      callback(event.slot, &code);
    }
    lock.lock();
    delivering_ = false;
    idle_.notify_all();
  }
}

}  // namespace p11sim
