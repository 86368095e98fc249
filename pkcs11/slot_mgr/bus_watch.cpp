// SPDX-License-Identifier: Apache-2.0
// The watcher thread and the waits for slot events.
#include "slot_mgr/bus_watch.h"

#include <atomic>
#include <system_error>

namespace tkrvx {

namespace {

std::atomic<void (*)(BusWatchStep)> g_observer{nullptr};

void Tell(BusWatchStep step) {
  if (void (*const observer)(BusWatchStep) = g_observer.load()) observer(step);
}

}  // namespace

void SetBusWatchObserver(void (*observer)(BusWatchStep)) { g_observer = observer; }

BusWatch::~BusWatch() {
  Stop();
  std::thread thread;
  {
    const std::lock_guard lock(m_lock);
    thread = std::move(m_thread);
  }
  // The thread never calls the application, so it is never the one ending
  // the module.
  if (thread.joinable()) thread.join();
}

void BusWatch::Stop() {
  {
    const std::lock_guard lock(m_lock);
    m_stopping = true;
  }
  m_wanted.notify_all();
  m_looked.notify_all();
}

bool BusWatch::EnsureThread() {
  if (m_threadFailed) return false;
  if (m_thread.joinable()) return true;
  if (!m_mayCreateThreads || m_stopping) return false;
  try {
    m_thread = std::thread(&BusWatch::Run, this);
    return true;
  } catch (const std::system_error&) {
    m_threadFailed = true;  // waits look at the buses themselves
    return false;
  }
}

bool BusWatch::Wanted() const { return m_waiters > 0 || m_sessions.Any(); }

void BusWatch::SessionOpened() {
  {
    const std::lock_guard lock(m_lock);
    EnsureThread();
  }
  m_wanted.notify_all();
}

// A failed look (no memory for the list) is like a failed scan: it tells
// nothing, and the next look comes at the next interval.
void BusWatch::Look() {
  try {
    m_slots.Refresh();
  } catch (...) {
  }
}

void BusWatch::Run() {
  try {
    Watch();
  } catch (...) {
    // Nothing may end the thread by an exception: the waits take over.
    {
      const std::lock_guard lock(m_lock);
      m_threadFailed = true;
    }
    m_looked.notify_all();
  }
}

void BusWatch::Watch() {
  std::unique_lock lock(m_lock);
  while (!m_stopping) {
    if (!Wanted()) {
      lock.unlock();
      Tell(BusWatchStep::kParked);
      lock.lock();
      m_wanted.wait(lock, [this] { return m_stopping || Wanted(); });
      continue;
    }
    lock.unlock();
    Look();
    Tell(BusWatchStep::kLooked);
    lock.lock();
    ++m_looks;
    m_looked.notify_all();
    m_wanted.wait_for(lock, kInterval, [this] { return m_stopping; });
  }
}

std::optional<CK_SLOT_ID> BusWatch::WaitForEvent() {
  std::unique_lock lock(m_lock);
  ++m_waiters;
  lock.unlock();
  m_wanted.notify_all();  // a parked thread watches again
  std::optional<CK_SLOT_ID> event;
  for (;;) {
    lock.lock();
    if (m_stopping) break;
    const bool watched = EnsureThread();
    const uint64_t seen = m_looks;
    lock.unlock();
    // The slots' locks are not taken under m_lock.
    if ((event = m_slots.TakeEvent())) {
      lock.lock();
      break;
    }
    lock.lock();
    if (watched) {
      m_looked.wait(lock, [&] { return m_stopping || m_looks != seen || m_threadFailed; });
    } else if (!m_looked.wait_for(lock, kInterval, [this] { return m_stopping; })) {
      lock.unlock();
      Look();
      lock.lock();
    }
    lock.unlock();
  }
  --m_waiters;
  return event;  // nothing when stopped
}

}  // namespace tkrvx
