// The recorder of the module's callbacks.
#include "event_recorder.h"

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

bool Heard(const Event& event) {
  std::unique_lock lock(g_recorder.lock);
  return g_recorder.arrived.wait_for(lock, std::chrono::seconds(10), [&] {
    for (const Event& seen : g_recorder.events) {
      if (seen == event) return true;
    }
    return false;
  });
}

}  // namespace p11_test
