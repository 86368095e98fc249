// SPDX-License-Identifier: Apache-2.0
// The recorder of the module's callbacks.
#include "event_recorder.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace p11_test {

namespace {

struct Recorder {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<Event> events;
};
// Never destroyed: a callback thread the module let go on may still be
// finishing a call when the test program exits.
Recorder& g_recorder = *new Recorder;

}  // namespace

void RecordEvent(CK_SLOT_ID slot, uint32_t* code) {
  {
    const std::lock_guard lock(g_recorder.lock);
    g_recorder.events.emplace_back(slot, *code);
  }
  g_recorder.arrived.notify_all();
}

void ClearEvents() {
  const std::lock_guard lock(g_recorder.lock);
  g_recorder.events.clear();
}

namespace {

bool Seen(const Event& event) {
  return std::find(g_recorder.events.begin(), g_recorder.events.end(), event) != g_recorder.events.end();
}

}  // namespace

bool Heard(const Event& event) {
  std::unique_lock lock(g_recorder.lock);
  return g_recorder.arrived.wait_for(lock, std::chrono::seconds(10), [&] { return Seen(event); });
}

bool Recorded(const Event& event) {
  const std::lock_guard lock(g_recorder.lock);
  return Seen(event);
}

}  // namespace p11_test
