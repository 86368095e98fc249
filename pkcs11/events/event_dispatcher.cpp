// The module's callback thread.
#include "events/event_dispatcher.h"

#include <system_error>

namespace tkrvx {

EventDispatcher::~EventDispatcher() {
  {
    const std::lock_guard lock(m_lock);
    m_stopping = true;
  }
  m_queued.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void EventDispatcher::SetCallback(ModuleEventCallbackFn callback) {
  const std::lock_guard lock(m_lock);
  m_callback = callback;
}

void EventDispatcher::Post(CK_SLOT_ID slot, uint32_t code) {
  {
    const std::lock_guard lock(m_lock);
    if (m_callback == nullptr || !m_mayCreateThreads) return;
    m_events.emplace_back(slot, code);
    if (!m_thread.joinable()) {
      try {
        m_thread = std::thread([this] { Deliver(); });
      } catch (const std::system_error&) {
        m_events.clear();  // no thread to deliver them: the application hears nothing
        return;
      }
    }
  }
  m_queued.notify_one();
}

void EventDispatcher::Deliver() {
  std::unique_lock lock(m_lock);
  for (;;) {
    m_queued.wait(lock, [this] { return m_stopping || !m_events.empty(); });
    if (m_events.empty()) return;
    auto [slot, code] = m_events.front();
    m_events.pop_front();
    const ModuleEventCallbackFn callback = m_callback;
    lock.unlock();
    if (callback != nullptr) callback(slot, &code);
    lock.lock();
  }
}

}  // namespace tkrvx
