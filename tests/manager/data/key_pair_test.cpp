// SPDX-License-Identifier: Apache-2.0
// Key pairs made on the stand-in token through the token item's menu: the window, its
// worker thread, the ID named after the public key, and a token pulled meanwhile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/evtloop.h>
#include <wx/xrc/xmlres.h>

#include "data/generate_key_pair_dlg.h"
#include "data/object_export.h"
#include "p11sim_control.h"
#include "support/data_panel_driver.h"
#include "support/dialog_driver.h"
#include "support/manager_window.h"
#include "token/module_binding.h"

namespace {

using standin::kSecondTokenSlot;

class KeyPair : public ManagerWindow {
 protected:
  void SetUp() override {
    ManagerWindow::SetUp();
    if (HasFatalFailure()) return;
    OpenWindow();
    ASSERT_EQ(LoginUser(kSecondTokenSlot), CKR_OK);
    Select(kSecondTokenSlot);
  }

  // Fills the window when it shows, presses OK and waits for the generation to end.
  void Generate(int sizeIndex, const std::string& label, const std::string& id) {
    drive::WhenShown<wxGenerateKeyPairDlg>("ID_DIALOG_GENKEYPAIR", [=, this](wxGenerateKeyPairDlg& dialog) {
      sizes = dialog.SizeChoice()->GetStrings();
      dialog.SizeChoice()->SetSelection(sizeIndex);
      dialog.LabelField()->SetValue(label);
      dialog.IdField()->SetValue(id);
      drive::Press(dialog, wxID_OK);
      startedRunning = dialog.Running();
      // Bounded: the stand-in makes a 2048-bit key in well under a second.
      for (int i = 0; i < 12000 && dialog.Running(); ++i) {
        wxEventLoopBase::GetActive()->DispatchTimeout(5);
      }
      if (dialog.Outcome()) outcome = *dialog.Outcome();
      stayedOpen = dialog.IsModal();
    });
    wxCommandEvent generate(wxEVT_MENU, XRCID("ID_MENU_TOKEN_GENERATE_KEY_PAIR"));
    Tree().ProcessWindowEvent(generate);
  }

  wxDataMgrPanel& Panel() { return *Tree().dataMgrPanel; }

  wxArrayString sizes;
  bool startedRunning = false;
  bool stayedOpen = false;
  std::optional<tokra::KeyPairOutcome> outcome;
};

TEST_F(KeyPair, MakesOneGroupNamedByTheSha1OfThePublicKey) {
  drive::MessageAnswers answers(wxOK);
  Generate(1, "Made here", "");
  EXPECT_EQ(sizes, (wxArrayString{2, std::array<const char*, 2>{"1024 bits", "2048 bits"}.data()}));
  EXPECT_TRUE(startedRunning);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->failed, tokra::KeyPairStep::kNone);
  EXPECT_EQ(drive::Texts(answers.shown), std::vector<std::string>{"The key pair was generated."});

  SlotRecord& record = Record(kSecondTokenSlot);
  CK_SESSION_HANDLE session = 0;
  ASSERT_EQ(record.GetSession(&session), CKR_OK);
  const ObjectEntry publicKey{outcome->handles.publicKey, CKO_PUBLIC_KEY, {}, {}};
  const tokra::EvpPkeyPtr key = tokra::ReadPublicKey(tokra::ProcessFunctionList(), session, publicKey);
  ASSERT_TRUE(key);
  EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 2048);
  EXPECT_EQ(outcome->id, tokra::PublicKeyIdentifier(*key));
  EXPECT_EQ(outcome->id.size(), 20u);

  SelectDataManagement(kSecondTokenSlot);
  const std::vector<std::string> lines = drive::TreeLines(Panel());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "  PublicKey");
  EXPECT_EQ(lines[2], "  PrivateKey");
  for (const ObjectEntry& entry : Panel().Objects()) EXPECT_EQ(entry.id, outcome->id);
}

TEST_F(KeyPair, TakesAChosenIdAndRefusesABadOne) {
  drive::MessageAnswers answers(wxOK);
  Generate(0, "", "0a0B");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->id, (std::vector<CK_BYTE>{0x0A, 0x0B}));
  outcome.reset();
  Generate(0, "", "abc");
  EXPECT_FALSE(outcome);
  EXPECT_EQ(drive::Texts(answers.shown),
            (std::vector<std::string>{"The key pair was generated.",
                                      "The ID must be hexadecimal digits, two for each byte."}));
}

TEST_F(KeyPair, ATokenPulledMeanwhileEndsWithTokenIsRemoved) {
  drive::MessageAnswers answers(wxOK);
  ASSERT_EQ(p11sim_fail_function("C_GenerateKeyPair", CKR_DEVICE_REMOVED, 1), CKR_OK);
  Generate(1, "lost", "");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->rv, CKR_DEVICE_REMOVED);
  EXPECT_FALSE(stayedOpen);
  EXPECT_EQ(drive::Texts(answers.shown), std::vector<std::string>{"Token is removed!"});
}

TEST_F(KeyPair, OtherFailuresNameTheResultAndKeepTheWindowOpen) {
  drive::MessageAnswers answers(wxOK);
  ASSERT_EQ(p11sim_fail_function("C_GenerateKeyPair", CKR_DEVICE_MEMORY, 1), CKR_OK);
  Generate(1, "full", "");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(drive::Texts(answers.shown),
            std::vector<std::string>{"Generating the key pair failed: CKR_DEVICE_MEMORY"});
  EXPECT_TRUE(stayedOpen);
}

}  // namespace
