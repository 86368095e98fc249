// SPDX-License-Identifier: Apache-2.0
// A logged-in session on the stand-in's ready token for import tests, the answers the
// duplicate question gets, and expectations on the objects an import leaves behind.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/string.h>

#include "dialogs/message_box.h"
#include "import/certificate_label.h"
#include "support/module_probe.h"
#include "token/slot_registry.h"

class ImportFixture : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A fresh start for the next case of a table.
  void Restart() {
    TearDown();
    SetUp();
  }

  // Objects the import added to the ready token, in creation order.
  std::vector<probe::Attributes> NewObjects() const;

  // Checks a stored certificate object against the certificate file `name` ("alice") and
  // the template that created it, attribute for attribute and in order.
  void ExpectCertificateObject(const probe::Attributes& stored, const probe::Template& sent, const std::string& name,
                               const std::string& label) const;
  // Checks the three objects of a PKCS#12 import of key and certificate `name`.
  void ExpectKeyPairObjects(const std::vector<probe::Attributes>& stored, const std::vector<probe::Template>& sent,
                            const std::string& name, const std::string& label) const;

  SlotRecord* record = nullptr;
  CK_SESSION_HANDLE session = 0;
  std::optional<probe::RecordingFunctionList> module;
  std::deque<int> answers;         // for questions, in order; Yes when empty
  std::vector<wxString> messages;  // every message box text, questions included

 private:
  MessageBoxHandler previousHandler_;
  std::size_t objectsBefore_ = 0;
};
