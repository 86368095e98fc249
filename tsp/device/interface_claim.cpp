// SPDX-License-Identifier: Apache-2.0
// Claiming interface 0 for one exchange, waiting while another handle holds it.
#include "device/interface_claim.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "device/usb_frame.h"
#include "support/msglog.h"

namespace {

// Another handle holds the interface for one exchange, a fraction of a
// millisecond to seconds: first look again soon, then less often.
constexpr std::chrono::microseconds kFirstPause{50};
constexpr std::chrono::microseconds kLongestPause{2000};

bool Claim(usb_dev_handle* device, uint32_t waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  std::chrono::microseconds pause = kFirstPause;
  for (;;) {
    const int rc = usb_claim_interface(device, usb_frame::kInterface);
    if (rc == 0) return true;
    TKR9K_CHECK(rc != -EBUSY, false, "claim interface : %s; errno : %d", usb_strerror(), errno);
    TKR9K_CHECK(std::chrono::steady_clock::now() >= deadline, false,
                "claim interface : held by another handle for %u ms", static_cast<unsigned>(waitMs));
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kLongestPause);
  }
}

}  // namespace

CInterfaceClaim::CInterfaceClaim(usb_dev_handle* device, uint32_t waitMs)
    : m_device(device), m_held(Claim(device, waitMs)) {}

CInterfaceClaim::~CInterfaceClaim() {
  if (m_held) usb_release_interface(m_device, usb_frame::kInterface);
}
