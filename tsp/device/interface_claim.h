// SPDX-License-Identifier: Apache-2.0
// Interface 0 of an open token, held for one exchange with the card.
#pragma once

#include <usb.h>

#include <cstdint>

// Linux refuses a claim while another handle holds the interface (EBUSY), and
// every handle of every process claims it for each exchange. A refused claim
// is therefore only "busy": it is asked again until waitMs have passed. The
// interface is released when the object ends; nothing may be transferred
// through a claim that failed.
class CInterfaceClaim {
 public:
  CInterfaceClaim(usb_dev_handle* device, uint32_t waitMs);
  ~CInterfaceClaim();
  CInterfaceClaim(const CInterfaceClaim&) = delete;
  CInterfaceClaim& operator=(const CInterfaceClaim&) = delete;

  [[nodiscard]] bool held() const { return m_held; }

 private:
  usb_dev_handle* m_device;
  bool m_held;
};
