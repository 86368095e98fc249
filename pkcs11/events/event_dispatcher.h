// SPDX-License-Identifier: Apache-2.0
// Tells the application of what the module did to a token on its own (a login
// it ended, a new label) through the callback the application registered, on
// a thread of the module's: the application may call the module back from the
// callback, and no lock of the module is held there.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <p11-kit/pkcs11.h>

#include "tkrvx_aux.h"

namespace tkrvx {

class EventDispatcher {
 public:
  // mayCreateThreads false: the application forbade threads, and events are
  // not delivered.
  explicit EventDispatcher(bool mayCreateThreads) : m_mayCreateThreads(mayCreateThreads) {}
  // Delivers what is queued, then stops the thread.
  ~EventDispatcher();
  EventDispatcher(const EventDispatcher&) = delete;
  EventDispatcher& operator=(const EventDispatcher&) = delete;

  void SetCallback(ModuleEventCallbackFn callback);
  void Post(CK_SLOT_ID slot, uint32_t code);

 private:
  // Shared with the thread, which may outlive the dispatcher: a callback that
  // finalises the module destroys the dispatcher on the thread itself.
  struct Queue {
    std::mutex lock;
    std::condition_variable queued;
    ModuleEventCallbackFn callback = nullptr;            // guarded by lock
    std::deque<std::pair<CK_SLOT_ID, uint32_t>> events;  // guarded by lock
    bool stopping = false;                               // guarded by lock
  };
  static void Deliver(const std::shared_ptr<Queue>& queue);

  const bool m_mayCreateThreads;
  const std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
  std::thread m_thread;  // started by the first event; guarded by m_queue->lock
};

}  // namespace tkrvx
