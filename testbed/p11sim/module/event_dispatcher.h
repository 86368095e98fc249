// SPDX-License-Identifier: Apache-2.0
// Delivers module events to the registered callbacks on a thread of its own,
// so a callback never runs inside a call of the application and may call the
// module itself. The same thread wakes up regularly for timed work.
#pragma once

#include "pkcs11_api.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace p11sim {

class EventDispatcher {
 public:
  using Tick = std::function<void()>;

  ~EventDispatcher();

  // Starts the thread unless it runs; `tick` runs a few times a second.
  void Start(Tick tick);
  // Ends the thread; undelivered events are dropped.
  void Stop();

  // A function is registered once however often it is passed; null clears all.
  void Register(ModuleEventCallbackFn callback);
  void Post(CK_SLOT_ID slot, uint32_t code);
  // Waits until everything posted so far is delivered. Returns at once when
  // the thread is not running or when called from a callback.
  void Flush();

 private:
  struct Event {
    CK_SLOT_ID slot;
    uint32_t code;
  };

  void Run(uint64_t generation);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Event> queue_;
  std::vector<ModuleEventCallbackFn> callbacks_;
  std::thread thread_;
  Tick tick_;
  uint64_t generation_ = 0;  // a thread runs while this matches its start value
  bool running_ = false;
  bool delivering_ = false;
};

}  // namespace p11sim
