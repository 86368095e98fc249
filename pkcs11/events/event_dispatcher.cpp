// SPDX-License-Identifier: Apache-2.0
// The module's callback thread.
#include "events/event_dispatcher.h"

#include <system_error>

namespace tkrvx {

// Queues events and hands them one at a time, in order, to the application's callback on a single
// thread. The first Post that finds a callback and may create threads starts it. Destruction sets
// the stop flag, wakes the thread and lets it drain the queue.
EventDispatcher::~EventDispatcher() {
  std::thread thread;
  {
    const std::lock_guard lock(m_queue->lock);
    m_queue->stopping = true;
    // Moved out under the lock that guards it, but joined after the lock is released: Deliver
    // needs that lock to finish.
    thread = std::move(m_thread);
  }
  m_queue->queued.notify_all();
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();  // the callback is finalising the module: the thread ends after it
  } else {
    thread.join();
  }
}

void EventDispatcher::SetCallback(ModuleEventCallbackFn callback) {
  const std::lock_guard lock(m_queue->lock);
  m_queue->callback = callback;
}

void EventDispatcher::Post(CK_SLOT_ID slot, uint32_t code) {
  {
    const std::lock_guard lock(m_queue->lock);
    if (m_queue->callback == nullptr || !m_mayCreateThreads) return;
    m_queue->events.emplace_back(slot, code);
    if (!m_thread.joinable()) {
      try {
        m_thread = std::thread(Deliver, m_queue);
      } catch (const std::system_error&) {
        m_queue->events.clear();  // no thread to deliver them: the application hears nothing
        return;
      }
    }
  }
  m_queue->queued.notify_one();
}

void EventDispatcher::Deliver(const std::shared_ptr<Queue>& queue) {
  std::unique_lock lock(queue->lock);
  for (;;) {
    queue->queued.wait(lock, [&] { return queue->stopping || !queue->events.empty(); });
    // Reached with an empty queue only when stopping, so events still queued at shutdown are
    // delivered first.
    if (queue->events.empty()) return;
    auto [slot, code] = queue->events.front();
    queue->events.pop_front();
    // Read afresh for each event, so a changed callback also applies to events already queued.
    const ModuleEventCallbackFn callback = queue->callback;
    lock.unlock();
    if (callback != nullptr) callback(slot, &code);
    lock.lock();
  }
}

}  // namespace tkrvx
