// SPDX-License-Identifier: Apache-2.0
// Watching the USB buses for tokens that arrive and leave. libusb 0.1 tells
// nobody of either, so a thread of the module's looks at the buses at a
// bounded rate, and only while that can matter: while the application waits
// for a slot event or has sessions open (a pulled token must end its sessions
// and its login even if nobody asks). Otherwise the thread is parked and the
// buses are left alone. An application that forbade threads gets its waits
// looking at the buses themselves, and its sessions are not watched.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include <p11-kit/pkcs11.h>

#include "session_mgr/session_manager.h"
#include "slot_mgr/slot_manager.h"

namespace tkrvx {

// What the watcher thread does; tests follow it through an observer.
enum class BusWatchStep {
  kLooked,  // it looked at the buses
  kParked,  // nobody waits and no session is open: it waits without a deadline
};
// observer null: nobody follows. Called on the watcher thread, with no lock held.
void SetBusWatchObserver(void (*observer)(BusWatchStep));

class BusWatch {
 public:
  // A look at the buses at most this often.
  static constexpr std::chrono::milliseconds kInterval{250};

  BusWatch(SlotManager& slots, const SessionManager& sessions, bool mayCreateThreads)
      : m_slots(slots), m_sessions(sessions), m_mayCreateThreads(mayCreateThreads) {}
  // Stops the thread and waits for it.
  ~BusWatch();
  BusWatch(const BusWatch&) = delete;
  BusWatch& operator=(const BusWatch&) = delete;

  // Blocks until a slot has an event and takes it; nothing once Stop was called.
  std::optional<CK_SLOT_ID> WaitForEvent();
  // A session was opened: the thread starts watching, if it was parked.
  void SessionOpened();
  // Ends every wait and the thread's watching: the module is being finalised.
  void Stop();

 private:
  // The caller holds m_lock. Starts the thread if it may and has not yet;
  // false when there is none.
  bool EnsureThread();
  bool Wanted() const;  // the caller holds m_lock
  void Run();
  void Watch();
  void Look();

  SlotManager& m_slots;
  const SessionManager& m_sessions;
  const bool m_mayCreateThreads;

  // Never held while the slots are used: a slot's lock may be held while this
  // one is taken (a session opened).
  std::mutex m_lock;
  std::condition_variable m_wanted;  // the thread: someone waits, a session opened, or stop
  std::condition_variable m_looked;  // the waits: a look was made, or stop
  unsigned m_waiters = 0;            // guarded by m_lock
  uint64_t m_looks = 0;              // guarded by m_lock
  bool m_stopping = false;           // guarded by m_lock
  bool m_threadFailed = false;       // no thread could be had, or it failed; guarded by m_lock
  std::thread m_thread;              // guarded by m_lock
};

}  // namespace tkrvx
