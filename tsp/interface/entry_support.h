// SPDX-License-Identifier: Apache-2.0
// Shared steps of the exported entries.
#pragma once

#include <optional>

#include "device/usb_tkr9k.h"
#include "interface/handle_table.h"
#include "support/msglog.h"

// The device behind a handle for the length of one entry; every entry that
// takes a handle starts here and answers TR_TOKEN_NOT_PRESENT, without
// logging, when it finds none. The handle cannot be finalised under the entry,
// and with kCardSequence the entry's card commands reach the card without any
// other thread's or process's in between.
class CEntryToken {
 public:
  enum Mode { kLookupOnly, kCardSequence };

  explicit CEntryToken(TSP_HANDLE handle, Mode mode = kCardSequence) : m_use(TokenHandles().Find(handle)) {
    if (mode == kCardSequence && m_use.get() != nullptr) m_sequence.emplace(*m_use.get());
  }

  explicit operator bool() const { return m_use.get() != nullptr; }
  CUSBTkr9k* operator->() const { return m_use.get(); }
  CUSBTkr9k& operator*() const { return *m_use.get(); }

 private:
  CTokenHandleTable::CUse m_use;
  std::optional<CUSBTkr9k::CCardSequence> m_sequence;
};
