// SPDX-License-Identifier: Apache-2.0
// The main window on the stand-in with the user logged in to the second token, and the
// object tree's items picked by class and the details window read, for the tests of the
// object and token menus.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "data/certificate_details_dlg.h"
#include "key_pair_driver.h"
#include "support/dialog_driver.h"
#include "support/manager_window.h"

class LoggedInWindow : public ManagerWindow {
 protected:
  void SetUp() override {
    ManagerWindow::SetUp();
    if (HasFatalFailure()) return;
    OpenWindow();
    ASSERT_EQ(LoginUser(standin::kSecondTokenSlot), CKR_OK);
  }

  wxDataMgrPanel& Panel() { return *Tree().DataMgrPanel(); }

  wxTreeItemId SelectClass(CK_OBJECT_CLASS objectClass) { return drive::SelectObjectOfClass(Panel(), objectClass); }

  // The details window's text, opened by `open`.
  std::string DetailsText(const std::function<void()>& open) {
    std::string text;
    drive::WhenShown<wxCertificateDetailsDlg>("ID_DIALOG_CERTDETAILS", [&text](wxCertificateDetailsDlg& dialog) {
      text = dialog.TextBox()->GetValue().utf8_string();
    });
    open();
    return text;
  }
};
