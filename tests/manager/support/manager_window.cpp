// SPDX-License-Identifier: Apache-2.0
#include "support/manager_window.h"

#include <cstring>

CK_RV ManagerWindow::LoginUser(CK_SLOT_ID slotId) {
  return Record(slotId).Login(reinterpret_cast<const CK_UTF8CHAR*>(standin::kUserPin), std::strlen(standin::kUserPin));
}
