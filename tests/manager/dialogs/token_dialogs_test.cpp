// SPDX-License-Identifier: Apache-2.0
// The token administration dialogs as the token information panel and the main window
// run them, against the stand-in module with scripted faults.
#include <wx/app.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include "dialogs/change_so_pin_dlg.h"
#include "dialogs/change_token_name_dlg.h"
#include "dialogs/change_user_pin_dlg.h"
#include "dialogs/init_token_dlg.h"
#include "dialogs/login_dlg.h"
#include "dialogs/set_login_timer_dlg.h"
#include "dialogs/unlock_token_dlg.h"
#include "support/dialog_driver.h"
#include "support/gui_app.h"
#include "support/manager_window.h"

namespace {

using namespace drive;
using standin::kReadySlot;

// The SO PIN that the module holds at the start of a test. One test changes it and then expects
// this value to be refused.
const char kSoPin[] = "12345678";

// Each test starts with the window open and the ready slot selected, so the information panel
// shows that token. Most tests register their steps for a dialog and then call the panel's
// handler, which returns when the dialog has ended.
class TokenDialogs : public ManagerWindow {
 protected:
  void SetUp() override {
    ManagerWindow::SetUp();
    // A failed ASSERT in the base SetUp does not stop this one, so it is asked for before the
    // window is used.
    if (HasFatalFailure()) return;
    OpenWindow();
    Select(kReadySlot);
  }

  wxTokenInfoPanel& Panel() { return *Tree().TokenInfoPanel(); }
  bool LoginEnabled() { return Panel().Button("ID_BUTTON_LOGIN")->IsEnabled(); }
  wxItemData* SlotPayload() { return Payload(Tree().FindSlotItem(kReadySlot)); }
  // Takes the slot item's first child, which is the data management item as long as the slot holds
  // a token.
  wxTreeItemId DataManagementItem() {
    wxTreeItemIdValue cookie;
    return Tree().GetFirstChild(Tree().FindSlotItem(kReadySlot), cookie);
  }
  // Logs in through the slot's record, so the login state that the window reads changes as well;
  // the PIN goes in as characters and length.
  CK_RV Login(const std::string& pin) {
    return Record(kReadySlot).Login(reinterpret_cast<const CK_UTF8CHAR*>(pin.data()), pin.size());
  }
  std::string TokenNameRow() { return Panel().TokenList()->GetItemText(0, 1).utf8_string(); }
};

// The dialog is only constructed, not run modally, since the link between the field and OK can be
// seen without it.
TEST_F(TokenDialogs, LoginOkFollowsThePinLimits) {
  wxLoginDlg dialog(kReadySlot, &Panel());
  EXPECT_EQ(dialog.GetTitle(), "Token Login");
  EXPECT_FALSE(dialog.OkButton()->IsEnabled());
  for (const auto& [pin, enabled] : std::vector<std::pair<std::string, bool>>{
           {"123", false}, {"1234", true}, {std::string(16, '1'), true}, {std::string(17, '1'), false}}) {
    // wxWidgets sends a text event from SetValue, so the dialog reacts as it does to typing.
    dialog.PinField()->SetValue(pin);
    EXPECT_EQ(dialog.OkButton()->IsEnabled(), enabled) << pin.size();
  }
}

TEST_F(TokenDialogs, WrongPinsLeadToTheFinalTryThenTheBlockedToken) {
  WhenShown<wxLoginDlg>("ID_DIALOG_LOGIN", [](wxLoginDlg& dialog) {
    // The module allows six tries. Entries one to four leave 5, 4, 3 and 2, the fifth leaves one
    // and brings the warning, the sixth blocks the PIN, and the seventh finds it blocked. Hence
    // two different texts for the blocked token: the sixth entry is still answered as a wrong PIN
    // and the block is read from the flags, while the seventh is answered as locked.
    for (int attempt = 0; attempt < 7; ++attempt) {
      dialog.PinField()->SetValue("9999");
      Press(dialog, wxID_OK);
      EXPECT_TRUE(dialog.PinField()->IsEmpty());
      EXPECT_TRUE(dialog.IsModal());
    }
    // A refused entry never closes the dialog, so the steps have to, or OnLogin would not return.
    Press(dialog, wxID_CANCEL);
  });
  Panel().OnLogin();
  const std::string wrong = "Wrong PIN.";
  const std::string lastTry =
      "Wrong PIN\n\nThis is the LAST PIN attempt, if the PIN is still wrong, the token will be blocked.";
  EXPECT_EQ(Texts(gui::TakeMessages()),
            (std::vector<std::string>{wrong, wrong, wrong, wrong, lastTry, "Wrong PIN!\n\n The token is blocked.",
                                      "Token is blocked by User PIN."}));
  // The blocked PIN does not disable the Login button.
  EXPECT_TRUE(LoginEnabled());
  EXPECT_EQ(RightPane(), &Panel());
}

TEST_F(TokenDialogs, TokenInformationFailingAfterAWrongPinShowsItsCode) {
  WhenShown<wxLoginDlg>("ID_DIALOG_LOGIN", [](wxLoginDlg& dialog) {
    // Armed while the dialog is already open, so the single fault is not used up by token
    // information read for opening it.
    ASSERT_EQ(p11sim_fail_function("C_GetTokenInfo", CKR_DEVICE_ERROR, 1), CKR_OK);
    dialog.PinField()->SetValue("9999");
    Press(dialog, wxID_OK);
  });
  Panel().OnLogin();
  // The code shown is that of the failed token information call, CKR_DEVICE_ERROR or 0x30, and not
  // the result of the login.
  EXPECT_EQ(Texts(gui::TakeMessages()), std::vector<std::string>{"Wrong PIN. [0x00000030]"});
}

// A login the module accepts, or answers with "already logged in", ends in the data
// management panel of the token.
class LoginOutcome : public TokenDialogs, public testing::WithParamInterface<CK_RV> {};

TEST_P(LoginOutcome, EndsInTheDataManagementPanel) {
  // The CKR_OK row needs no fault, because the module accepts the right PIN by itself.
  if (GetParam() != CKR_OK) {
    ASSERT_EQ(p11sim_fail_function("C_Login", GetParam(), 1), CKR_OK);
  }
  WhenShown<wxLoginDlg>("ID_DIALOG_LOGIN", [](wxLoginDlg& dialog) {
    dialog.PinField()->SetValue(standin::kUserPin);
    Press(dialog, wxID_OK);
    EXPECT_FALSE(dialog.IsModal());
  });
  Panel().OnLogin();
  EXPECT_TRUE(gui::TakeMessages().empty());
  EXPECT_EQ(Tree().GetSelection(), DataManagementItem());
  EXPECT_TRUE(Tree().IsExpanded(Tree().FindSlotItem(kReadySlot)));
  EXPECT_TRUE(Payload(DataManagementItem())->loggedIn);
  // The selection has already moved, but the right pane changes only once further events are
  // handled, so it is waited for.
  ASSERT_TRUE(PumpUntil([&] { return RightPane() == Tree().DataMgrPanel(); }));
}

INSTANTIATE_TEST_SUITE_P(Results, LoginOutcome, testing::Values(CKR_OK, CKR_USER_ALREADY_LOGGED_IN));

// LoginOutcome also covers a faked answer, after which the window merely acts as if logged in.
// Here the module takes the PIN, so the record, the tree and the button must all agree.
TEST_F(TokenDialogs, LoginReallyLogsInAndDisablesLogin) {
  WhenShown<wxLoginDlg>("ID_DIALOG_LOGIN", [](wxLoginDlg& dialog) {
    dialog.PinField()->SetValue(standin::kUserPin);
    Press(dialog, wxID_OK);
  });
  Panel().OnLogin();
  EXPECT_TRUE(Record(kReadySlot).IsLoggedIn());
  EXPECT_TRUE(SlotPayload()->loggedIn);
  EXPECT_FALSE(LoginEnabled());
}

// Users type the PIN and press Enter: the password entry must activate OK itself, and
// only once OK is enabled.
TEST_F(TokenDialogs, EnterInThePinFieldLogsIn) {
  // OnLogin blocks while the dialog is open, so an Enter that has no effect would hang the test.
  // The timer still fires inside the modal loop, reports the failure and closes the dialog.
  wxTimer watchdog;
  watchdog.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
    // FindWindowByName gives null when the dialog is gone, and so does the cast, which makes a
    // late tick harmless.
    if (auto* dialog = dynamic_cast<wxDialog*>(wxWindow::FindWindowByName("ID_DIALOG_LOGIN"))) {
      ADD_FAILURE() << "Enter did not end the login dialog";
      dialog->EndModal(wxID_CANCEL);
    }
  });
  // One minute, and only once.
  watchdog.StartOnce(60000);
  // The keystrokes arrive after this returns, while the dialog runs modally.
  wxTheApp->CallAfter([] {
    // The dialog is created inside OnLogin, so it can be found only by its window name.
    auto* dialog = dynamic_cast<wxLoginDlg*>(wxWindow::FindWindowByName("ID_DIALOG_LOGIN"));
    ASSERT_NE(dialog, nullptr);
    // The simulator sends real input to whatever window has the focus, so the dialog is raised and
    // the field focused before typing.
    dialog->Raise();
    dialog->PinField()->SetFocus();
    wxUIActionSimulator keyboard;
    // The offset moves the pointer from the field's corner to a point inside it.
    keyboard.MouseMove(dialog->PinField()->GetScreenRect().GetPosition() + wxPoint(10, 5));
    keyboard.MouseClick();
    // Two characters are below the minimum of 4, so the first Enter must do nothing. The next two
    // complete the PIN 1234, and the second Enter logs in. Were the first Enter to submit or clear
    // the field, the PIN would not come out right.
    keyboard.Text("12");
    keyboard.Char(WXK_RETURN);  // OK still disabled: nothing happens
    keyboard.Text("34");
    keyboard.Char(WXK_RETURN);
  });
  Panel().OnLogin();
  // The dialog has ended, so the timer must not fire during the checks.
  watchdog.Stop();
  EXPECT_TRUE(gui::TakeMessages().empty());
  EXPECT_TRUE(Record(kReadySlot).IsLoggedIn());
  EXPECT_EQ(Tree().GetSelection(), DataManagementItem());
}

// After a refused entry the dialog keeps the keyboard, on the cleared field if one was
// cleared, so Escape cancels. OK is clicked with the mouse, as users do, so the focus
// starts on the button that the dialog disables while the token works.
struct RefusedEntry {
  const char* name;
  // The window name by which the running dialog is found.
  const char* dialog;
  // The panel handler that opens the dialog. Holding it as a member pointer lets one test body
  // serve all the PIN dialogs.
  void (wxTokenInfoPanel::*open)();
  // Goes into the first field, which takes the user PIN or the SO PIN depending on the dialog.
  const char* pin;
  const char* tokenName;  // null: as the dialog presets it
  // Empty where the dialog refuses without a message.
  std::vector<std::string> messages;
  const char* failingFunction = nullptr;  // made to fail once with CKR_PIN_INVALID
};

// Without it GoogleTest would print the bytes of the struct as the parameter of a failing test.
void PrintTo(const RefusedEntry& entry, std::ostream* out) { *out << entry.name; }

class RefusedEntryKeepsTheKeyboard : public TokenDialogs, public testing::WithParamInterface<RefusedEntry> {};

TEST_P(RefusedEntryKeepsTheKeyboard, EscapeThenCancels) {
  const RefusedEntry& entry = GetParam();
  wxTimer watchdog;
  // An Escape that goes astray would leave the dialog running and block the handler, so after a
  // minute this fails the test and ends the dialog.
  watchdog.Bind(wxEVT_TIMER, [&entry](wxTimerEvent&) {
    if (auto* dialog = dynamic_cast<wxDialog*>(wxWindow::FindWindowByName(entry.dialog))) {
      ADD_FAILURE() << "Escape did not cancel the dialog";
      dialog->EndModal(wxID_CANCEL);
    }
  });
  watchdog.StartOnce(60000);
  if (entry.failingFunction != nullptr) {
    // The count of 1 limits the fault to a single call.
    ASSERT_EQ(p11sim_fail_function(entry.failingFunction, CKR_PIN_INVALID, 1), CKR_OK);
  }
  wxTheApp->CallAfter([&entry] {
    // All the dialogs in the table share this base class, so the same steps fill each of them.
    auto* dialog = dynamic_cast<wxPinChangeDialog*>(wxWindow::FindWindowByName(entry.dialog));
    ASSERT_NE(dialog, nullptr);
    dialog->Raise();
    EnterPins(*dialog, entry.pin, "4321", "4321");
    // Only rows for the initialisation dialog set a token name, and the cast depends on that: a
    // name in a row for another dialog would make it invalid.
    if (entry.tokenName != nullptr) static_cast<wxInitTokenDlg*>(dialog)->TokenNameField()->SetValue(entry.tokenName);
    // A click on a disabled button would do nothing, and the test would then check Escape without
    // any refusal before it.
    ASSERT_TRUE(dialog->OkButton()->IsEnabled());
    wxUIActionSimulator input;
    input.MouseMove(dialog->OkButton()->GetScreenRect().GetPosition() + wxPoint(10, 5));
    // A real click, unlike a call to the handler, gives OK the focus first, which is the situation
    // under test.
    input.MouseClick();
    // Escape follows at once and reaches the dialog only if the focus has come back to one of its
    // windows after the refusal.
    input.Char(WXK_ESCAPE);
  });
  (Panel().*entry.open)();
  watchdog.Stop();
  // Shows that the entry was refused for the intended reason before Escape ended the dialog.
  EXPECT_EQ(Texts(gui::TakeMessages()), entry.messages);
}

// Wrong PINs are refused by the module itself. The two rows named for a refused new PIN enter the
// right first PIN and let C_SetPIN or C_InitPIN fail, which shows no message. In the last row
// three blanks pass the length rule, but nothing is left of them after trimming.
INSTANTIATE_TEST_SUITE_P(Dialogs, RefusedEntryKeepsTheKeyboard,
                         testing::Values(RefusedEntry{"ChangeUserPin",
                                                      "ID_DIALOG_CHANGEUSERPIN",
                                                      &wxTokenInfoPanel::OnChangeUserPin,
                                                      "9999",
                                                      nullptr,
                                                      {"Wrong PIN."}},
                                         RefusedEntry{"ChangeUserPinNewPinRefused",
                                                      "ID_DIALOG_CHANGEUSERPIN",
                                                      &wxTokenInfoPanel::OnChangeUserPin,
                                                      standin::kUserPin,
                                                      nullptr,
                                                      {},
                                                      "C_SetPIN"},
                                         RefusedEntry{"ChangeSoPin",
                                                      "ID_DIALOG_CHANGESOPIN",
                                                      &wxTokenInfoPanel::OnChangeSOPin,
                                                      "99999999",
                                                      nullptr,
                                                      {"Wrong SO PIN!"}},
                                         RefusedEntry{"Unlock",
                                                      "ID_DIALOG_UNLOCKTOKEN",
                                                      &wxTokenInfoPanel::OnUnlockToken,
                                                      "99999999",
                                                      nullptr,
                                                      {"Wrong SO PIN!"}},
                                         RefusedEntry{"UnlockNewPinRefused",
                                                      "ID_DIALOG_UNLOCKTOKEN",
                                                      &wxTokenInfoPanel::OnUnlockToken,
                                                      kSoPin,
                                                      nullptr,
                                                      {},
                                                      "C_InitPIN"},
                                         RefusedEntry{"InitWrongSoPin",
                                                      "ID_DIALOG_INITTOKEN",
                                                      &wxTokenInfoPanel::OnInitToken,
                                                      "99999999",
                                                      nullptr,
                                                      {"Wrong SO PIN!"}},
                                         RefusedEntry{"InitBlankName",
                                                      "ID_DIALOG_INITTOKEN",
                                                      &wxTokenInfoPanel::OnInitToken,
                                                      kSoPin,
                                                      "   ",
                                                      {"Invalid token name!"}}),
                         [](const testing::TestParamInfo<RefusedEntry>& info) { return std::string(info.param.name); });

// A step of a PIN dialog's work that the token refuses: what the dialog says, and
// whether it clears the first PIN field for another try.
struct RefusedStep {
  const char* name;
  const char* dialog;
  void (wxTokenInfoPanel::*open)();
  // The right PIN in every row, so the scripted fault is the only cause of refusal.
  const char* pin;
  const char* failingFunction;  // its next call fails
  // The result that the failing call returns.
  CK_RV rv;
  std::vector<std::string> messages;
  // False means that the first field must keep exactly what was entered, not merely that it is not
  // empty.
  bool pinCleared;
};

void PrintTo(const RefusedStep& step, std::ostream* out) { *out << step.name; }

class RefusedStepKeepsTheDialogOpen : public TokenDialogs, public testing::WithParamInterface<RefusedStep> {};

TEST_P(RefusedStepKeepsTheDialogOpen, WithItsMessage) {
  const RefusedStep& step = GetParam();
  // Asks for the common base class, so the same steps work for every dialog in the table.
  WhenShown<wxPinChangeDialog>(step.dialog, [&step](wxPinChangeDialog& dialog) {
    EnterPins(dialog, step.pin, "4321", "4321");
    // Armed after the fields are filled and just before OK, so the failing call is one that the
    // dialog's own work makes.
    ASSERT_EQ(p11sim_fail_function(step.failingFunction, step.rv, 1), CKR_OK);
    Press(dialog, wxID_OK);
    EXPECT_TRUE(dialog.IsModal());
    // A cleared field takes OK away again until a PIN is entered.
    EXPECT_EQ(dialog.OkButton()->IsEnabled(), !step.pinCleared);
    // Compares the whole text, so a field that was kept but altered fails as well.
    EXPECT_EQ(dialog.PinField()->GetValue(), step.pinCleared ? "" : step.pin);
    // The new PIN stays in both cases; only the first field may have to be entered again.
    EXPECT_EQ(dialog.NewPinField()->GetValue(), "4321");
    // The dialog is still open after the refusal, and the panel's handler returns only when it
    // ends.
    Press(dialog, wxID_CANCEL);
  });
  (Panel().*step.open)();
  EXPECT_EQ(Texts(gui::TakeMessages()), step.messages);
}

// The rows fail each dialog in turn at opening the session, at the login and at setting the PIN.
// Device errors keep the first PIN. A locked login clears it in the change and unlock dialogs but
// not in the initialisation dialog, where the login comes after C_InitToken has already taken the
// same SO PIN. An empty message list is a requirement too: nothing may be shown.
INSTANTIATE_TEST_SUITE_P(Dialogs, RefusedStepKeepsTheDialogOpen,
                         testing::Values(RefusedStep{"ChangeUserPinSession",
                                                     "ID_DIALOG_CHANGEUSERPIN",
                                                     &wxTokenInfoPanel::OnChangeUserPin,
                                                     standin::kUserPin,
                                                     "C_OpenSession",
                                                     CKR_DEVICE_ERROR,
                                                     {},
                                                     false},
                                         RefusedStep{"ChangeUserPinLogin",
                                                     "ID_DIALOG_CHANGEUSERPIN",
                                                     &wxTokenInfoPanel::OnChangeUserPin,
                                                     standin::kUserPin,
                                                     "C_Login",
                                                     CKR_PIN_LOCKED,
                                                     {"Token is blocked by User PIN."},
                                                     true},
                                         RefusedStep{"ChangeUserPinSetPin",
                                                     "ID_DIALOG_CHANGEUSERPIN",
                                                     &wxTokenInfoPanel::OnChangeUserPin,
                                                     standin::kUserPin,
                                                     "C_SetPIN",
                                                     CKR_DEVICE_ERROR,
                                                     {},
                                                     false},
                                         RefusedStep{"ChangeSoPinSession",
                                                     "ID_DIALOG_CHANGESOPIN",
                                                     &wxTokenInfoPanel::OnChangeSOPin,
                                                     kSoPin,
                                                     "C_OpenSession",
                                                     CKR_DEVICE_ERROR,
                                                     {"Change SO PIN failed!"},
                                                     false},
                                         RefusedStep{"ChangeSoPinLogin",
                                                     "ID_DIALOG_CHANGESOPIN",
                                                     &wxTokenInfoPanel::OnChangeSOPin,
                                                     kSoPin,
                                                     "C_Login",
                                                     CKR_PIN_LOCKED,
                                                     {"Token is blocked by SO PIN!"},
                                                     true},
                                         RefusedStep{"ChangeSoPinSetPin",
                                                     "ID_DIALOG_CHANGESOPIN",
                                                     &wxTokenInfoPanel::OnChangeSOPin,
                                                     kSoPin,
                                                     "C_SetPIN",
                                                     CKR_DEVICE_ERROR,
                                                     {"Change SO PIN failed!"},
                                                     false},
                                         RefusedStep{"UnlockSession",
                                                     "ID_DIALOG_UNLOCKTOKEN",
                                                     &wxTokenInfoPanel::OnUnlockToken,
                                                     kSoPin,
                                                     "C_OpenSession",
                                                     CKR_DEVICE_ERROR,
                                                     {"Unblock token failed!"},
                                                     false},
                                         RefusedStep{"UnlockLogin",
                                                     "ID_DIALOG_UNLOCKTOKEN",
                                                     &wxTokenInfoPanel::OnUnlockToken,
                                                     kSoPin,
                                                     "C_Login",
                                                     CKR_PIN_LOCKED,
                                                     {"Token is blocked by SO PIN!"},
                                                     true},
                                         RefusedStep{"UnlockInitPin",
                                                     "ID_DIALOG_UNLOCKTOKEN",
                                                     &wxTokenInfoPanel::OnUnlockToken,
                                                     kSoPin,
                                                     "C_InitPIN",
                                                     CKR_DEVICE_ERROR,
                                                     {},
                                                     false},
                                         RefusedStep{"InitSession",
                                                     "ID_DIALOG_INITTOKEN",
                                                     &wxTokenInfoPanel::OnInitToken,
                                                     kSoPin,
                                                     "C_OpenSession",
                                                     CKR_DEVICE_ERROR,
                                                     {"Initialize token failed!"},
                                                     false},
                                         RefusedStep{"InitLogin",
                                                     "ID_DIALOG_INITTOKEN",
                                                     &wxTokenInfoPanel::OnInitToken,
                                                     kSoPin,
                                                     "C_Login",
                                                     CKR_PIN_LOCKED,
                                                     {"Token is blocked by SO PIN!"},
                                                     false},
                                         RefusedStep{"InitInitPin",
                                                     "ID_DIALOG_INITTOKEN",
                                                     &wxTokenInfoPanel::OnInitToken,
                                                     kSoPin,
                                                     "C_InitPIN",
                                                     CKR_DEVICE_ERROR,
                                                     {"Initialize token failed!"},
                                                     false}),
                         [](const testing::TestParamInfo<RefusedStep>& info) { return std::string(info.param.name); });

TEST_F(TokenDialogs, ChangeUserPinEndsLoggedInWithTheNewPin) {
  WhenShown<wxChangeUserPinDlg>("ID_DIALOG_CHANGEUSERPIN", [](wxChangeUserPinDlg& dialog) {
    EXPECT_EQ(dialog.NewPinLabel()->GetLabel(), "Input new user PIN(4 to 16 characters):");
    // Two refused inputs come first, a confirmation that differs in its last digit and then an old
    // PIN of three characters. Both must keep OK disabled before the valid entry is sent.
    EnterPins(dialog, standin::kUserPin, "24680", "24681");
    EXPECT_FALSE(dialog.OkButton()->IsEnabled());
    EnterPins(dialog, "123", "24680", "24680");
    EXPECT_FALSE(dialog.OkButton()->IsEnabled());
    EnterPins(dialog, standin::kUserPin, "24680", "24680");
    Press(dialog, wxID_OK);
  });
  Panel().OnChangeUserPin();
  EXPECT_EQ(Texts(gui::TakeMessages()), std::vector<std::string>{"Change User PIN successfully!"});
  EXPECT_TRUE(Record(kReadySlot).IsLoggedIn());
  EXPECT_FALSE(LoginEnabled());
  EXPECT_TRUE(Payload(DataManagementItem())->loggedIn);
  // The old PIN is refused and the new one accepted, so the change reached the module and not just
  // the window.
  EXPECT_EQ(Login(standin::kUserPin), CKR_PIN_INCORRECT);
  EXPECT_EQ(Login("24680"), CKR_OK);
}

TEST_F(TokenDialogs, WrongOldSoPinThenCancelMarksTheSlotLoggedOut) {
  // The user is logged in first, and the panel refilled to show it, so that losing the login can
  // be seen at the end.
  ASSERT_EQ(LoginUser(kReadySlot), CKR_OK);
  Panel().FillTokenInfo(kReadySlot, true);
  ASSERT_FALSE(LoginEnabled());
  bool loggedOut = false;
  // Capturing by reference is sound here because OnChangeSOPin returns only after the steps have
  // run.
  WhenShown<wxChangeSOPinDlg>("ID_DIALOG_CHANGESOPIN", [&](wxChangeSOPinDlg& dialog) {
    EXPECT_EQ(dialog.NewPinLabel()->GetLabel(), "Input new SO PIN(4 to 16 characters):");
    EnterPins(dialog, "87654321", "11223344", "11223344");
    Press(dialog, wxID_OK);
    EXPECT_TRUE(dialog.PinField()->IsEmpty());
    EXPECT_EQ(dialog.NewPinField()->GetValue(), "11223344");
    // Copied while the dialog is open, as the test has no access to it afterwards.
    loggedOut = dialog.loggedOut;
    Press(dialog, wxID_CANCEL);
  });
  Panel().OnChangeSOPin();
  EXPECT_TRUE(loggedOut);
  EXPECT_EQ(Texts(gui::TakeMessages()), std::vector<std::string>{"Wrong SO PIN!"});
  // PKCS#11 does not let the SO log in while the user is, so the attempt costs the user's login
  // even though it was refused and then cancelled. The record, the button and both tree items must
  // all show that.
  EXPECT_FALSE(Record(kReadySlot).IsLoggedIn());
  EXPECT_TRUE(LoginEnabled());
  EXPECT_FALSE(SlotPayload()->loggedIn);
  EXPECT_FALSE(Payload(DataManagementItem())->loggedIn);
}

TEST_F(TokenDialogs, ChangeSoPinTakesTheNewPin) {
  WhenShown<wxChangeSOPinDlg>("ID_DIALOG_CHANGESOPIN", [](wxChangeSOPinDlg& dialog) {
    EnterPins(dialog, kSoPin, "11223344", "11223344");
    Press(dialog, wxID_OK);
  });
  Panel().OnChangeSOPin();
  EXPECT_EQ(Texts(gui::TakeMessages()), std::vector<std::string>{"Change SO PIN successfully!"});
  // The SO's login for the change must not remain as a login of the slot.
  EXPECT_FALSE(Record(kReadySlot).IsLoggedIn());
  // The new SO PIN unlocks; the old one is refused.
  WhenShown<wxUnlockTokenDlg>("ID_DIALOG_UNLOCKTOKEN", [](wxUnlockTokenDlg& dialog) {
    // Both attempts run in one dialog: the refusal leaves it open, and EnterPins then fills all
    // three fields again with the new SO PIN.
    EnterPins(dialog, kSoPin, "4321", "4321");
    Press(dialog, wxID_OK);
    EnterPins(dialog, "11223344", "4321", "4321");
    Press(dialog, wxID_OK);
  });
  Panel().OnUnlockToken();
  EXPECT_EQ(Texts(gui::TakeMessages()), (std::vector<std::string>{"Wrong SO PIN!", "Unlock token successfully!"}));
}

TEST_F(TokenDialogs, UnlockingABlockedUserPinEndsLoggedInWithLoginDisabled) {
  // Six wrong logins use up all the tries, the same number as in the login dialog test. The next
  // line makes sure of it with the right PIN, since unlocking a PIN that is not blocked would
  // prove little.
  for (int attempt = 0; attempt < 6; ++attempt) Login("0000");
  ASSERT_EQ(Login(standin::kUserPin), CKR_PIN_LOCKED);
  // Drops the session of the failed logins and refills the panel before the dialog opens.
  Record(kReadySlot).CloseSession();
  Panel().FillTokenInfo(kReadySlot, true);
  WhenShown<wxUnlockTokenDlg>("ID_DIALOG_UNLOCKTOKEN", [](wxUnlockTokenDlg& dialog) {
    EXPECT_EQ(dialog.NewPinLabel()->GetLabel(), "Input new user PIN(4 to 16 characters):");
    EnterPins(dialog, kSoPin, "4321", "4321");
    Press(dialog, wxID_OK);
  });
  Panel().OnUnlockToken();
  EXPECT_EQ(Texts(gui::TakeMessages()), std::vector<std::string>{"Unlock token successfully!"});
  // Unlocking ends with the user logged in under the new PIN, so Login is disabled and both tree
  // items are marked.
  EXPECT_TRUE(Record(kReadySlot).IsLoggedIn());
  EXPECT_FALSE(LoginEnabled());
  EXPECT_TRUE(SlotPayload()->loggedIn);
  EXPECT_TRUE(Payload(DataManagementItem())->loggedIn);
}

// An answer of C_InitToken, the message it must bring, and whether the SO PIN has to be entered
// again.
struct InitTokenRefusal {
  CK_RV rv;
  const char* message;
  bool soPinCleared;
};

class InitTokenRefused : public TokenDialogs, public testing::WithParamInterface<InitTokenRefusal> {};

TEST_P(InitTokenRefused, ShowsTheReasonAndKeepsTheDialogOpen) {
  // Starts logged in, with Login disabled, so the test can tell that the dialog ended the login
  // even though the initialisation failed.
  ASSERT_EQ(LoginUser(kReadySlot), CKR_OK);
  Panel().FillTokenInfo(kReadySlot, true);
  ASSERT_FALSE(LoginEnabled());
  ASSERT_EQ(p11sim_fail_function("C_InitToken", GetParam().rv, 1), CKR_OK);
  WhenShown<wxInitTokenDlg>("ID_DIALOG_INITTOKEN", [](wxInitTokenDlg& dialog) {
    EXPECT_EQ(dialog.TokenNameField()->GetValue(), "Alice Token");
    EnterPins(dialog, kSoPin, "4321", "4321");
    Press(dialog, wxID_OK);
    EXPECT_TRUE(dialog.IsModal());
    // GetParam is a static member of the GoogleTest interface, so the lambda can call it without
    // capturing anything.
    EXPECT_EQ(dialog.PinField()->IsEmpty(), GetParam().soPinCleared);
    EXPECT_EQ(dialog.NewPinField()->GetValue(), "4321");
    Press(dialog, wxID_CANCEL);
  });
  Panel().OnInitToken();
  EXPECT_EQ(Texts(gui::TakeMessages()), std::vector<std::string>{GetParam().message});
  // The dialog ended the login on its way; the slot shows it.
  EXPECT_FALSE(Record(kReadySlot).IsLoggedIn());
  // The panel and the slot's payload are refreshed after a cancelled dialog too, not only after a
  // success.
  EXPECT_TRUE(LoginEnabled());
  EXPECT_FALSE(SlotPayload()->loggedIn);
}

// The SO PIN is cleared for the answers that concern it, incorrect, length range and locked, and
// kept for an unrecognized card and a device error. This is the same split as in the result table
// of the rules test.
INSTANTIATE_TEST_SUITE_P(Results, InitTokenRefused,
                         testing::Values(InitTokenRefusal{CKR_TOKEN_NOT_RECOGNIZED, "Card not recognized", false},
                                         InitTokenRefusal{CKR_PIN_INCORRECT, "Wrong SO PIN!", true},
                                         InitTokenRefusal{CKR_PIN_LEN_RANGE, "Wrong SO PIN!", true},
                                         InitTokenRefusal{CKR_PIN_LOCKED, "Token is blocked by SO PIN!", true},
                                         InitTokenRefusal{CKR_DEVICE_ERROR, "Initialize token failed!", false}));

TEST_F(TokenDialogs, InitTokenFailingAfterInitialisationSucceedsOnTheSecondOk) {
  // The fault hits the step after C_InitToken, so the first OK leaves the token initialised but
  // without a user PIN. The dialog has to cope with that state when OK is pressed again.
  ASSERT_EQ(p11sim_fail_function("C_InitPIN", CKR_DEVICE_ERROR, 1), CKR_OK);
  WhenShown<wxInitTokenDlg>("ID_DIALOG_INITTOKEN", [](wxInitTokenDlg& dialog) {
    EnterPins(dialog, kSoPin, "4321", "4321");
    dialog.TokenNameField()->SetValue("Fresh ");
    Press(dialog, wxID_OK);
    EXPECT_TRUE(dialog.IsModal());
    // The login has already ended at this point, although the dialog reported a failure.
    EXPECT_TRUE(dialog.loggedOut);
    // Pressed again without entering anything, which works only because the failure left every
    // field as it was.
    Press(dialog, wxID_OK);
  });
  Panel().OnInitToken();
  EXPECT_EQ(Texts(gui::TakeMessages()),
            (std::vector<std::string>{"Initialize token failed!", "Inistialize token successfully!"}));
  EXPECT_TRUE(Record(kReadySlot).IsLoggedIn());
  // The trailing blank of "Fresh " must be gone everywhere: in the record, in the tree text and in
  // the panel's name row.
  EXPECT_EQ(Record(kReadySlot).Snapshot().label, "Fresh");
  EXPECT_EQ(Tree().GetItemText(Tree().FindSlotItem(kReadySlot)), "Tokra Reader One [Fresh]");
  EXPECT_EQ(TokenNameRow(), "Fresh");
  EXPECT_EQ(SlotPayload()->kind, kTokenItem);
  EXPECT_TRUE(SlotPayload()->loggedIn);
  EXPECT_FALSE(LoginEnabled());
  // Logs out first, so the following login tests the new user PIN and not the login left by the
  // dialog.
  Record(kReadySlot).Logout();
  EXPECT_EQ(Login("4321"), CKR_OK);
}

TEST_F(TokenDialogs, InitTokenNameRules) {
  // Built without a parent and not run modally; its handlers work on the fields all the same.
  wxInitTokenDlg dialog(kReadySlot, nullptr);
  EXPECT_EQ(dialog.GetTitle(), "Init Token");
  EnterPins(dialog, kSoPin, "4321", "4321");
  // With valid PINs in place, the name alone decides: 32 characters enable OK, 33 and none disable
  // it.
  dialog.TokenNameField()->SetValue(std::string(32, 'n'));
  EXPECT_TRUE(dialog.OkButton()->IsEnabled());
  dialog.TokenNameField()->SetValue(std::string(33, 'n'));
  EXPECT_FALSE(dialog.OkButton()->IsEnabled());
  dialog.TokenNameField()->SetValue("");
  EXPECT_FALSE(dialog.OkButton()->IsEnabled());
  // Three blanks have a valid length, so the name is refused only when OK trims it to nothing. The
  // field is then cleared and the token left untouched.
  dialog.TokenNameField()->SetValue("   ");
  Press(dialog, wxID_OK);
  EXPECT_EQ(Texts(gui::TakeMessages()), std::vector<std::string>{"Invalid token name!"});
  EXPECT_TRUE(dialog.TokenNameField()->IsEmpty());
  EXPECT_EQ(Record(kReadySlot).Snapshot().label, "Alice Token");
}

struct RenameCase {
  std::string entered;
  // The entered name without trailing white space, as the token, the tree and the panel must have
  // it.
  std::string stored;
  // The same name as the dialog's label needs it, with each & doubled so that wxWidgets shows it.
  std::string shownInDialog;
};

// The module takes a new label from a logged-in user only.
class RenameLoggedIn : public TokenDialogs {
 protected:
  void SetUp() override {
    TokenDialogs::SetUp();
    // Skips the login when the base SetUp failed, since there may be no window or slot record to
    // use.
    if (!HasFatalFailure()) {
      ASSERT_EQ(LoginUser(kReadySlot), CKR_OK);
    }
  }
};

class Rename : public RenameLoggedIn, public testing::WithParamInterface<RenameCase> {};

TEST_P(Rename, ReachesTokenTreeAndPanel) {
  const RenameCase& c = GetParam();
  WhenShown<wxChangeTokenNameDlg>("ID_DIALOG_CHANGETOKENNAME", [&](wxChangeTokenNameDlg& dialog) {
    EXPECT_EQ(dialog.tokenNameField->GetValue(), "Alice Token");
    // The preset name is the present one, so OK stays disabled until something else is entered.
    EXPECT_FALSE(dialog.OkButton()->IsEnabled());
    dialog.tokenNameField->SetValue(c.entered);
    Press(dialog, wxID_OK);
  });
  Panel().OnChangeTokenName();
  EXPECT_EQ(Texts(gui::TakeMessages()), std::vector<std::string>{"Change token name successfully!"});
  // First the copy held in the record, then, after RefreshTokenInfo below, the label as the module
  // reports it. The two differ if the dialog updates the window without writing to the token.
  EXPECT_EQ(Record(kReadySlot).Snapshot().label, c.stored);
  EXPECT_EQ(Tree().GetItemText(Tree().FindSlotItem(kReadySlot)), "Tokra Reader One [" + c.stored + "]");
  EXPECT_EQ(TokenNameRow(), c.stored);
  Record(kReadySlot).RefreshTokenInfo();
  EXPECT_EQ(Record(kReadySlot).Snapshot().label, c.stored) << "the token holds the new label";

  // A new dialog is built to see how it presents the stored name: the label has the & doubled,
  // while the edit field has it single, because there it is plain text.
  wxChangeTokenNameDlg again(kReadySlot, &Panel());
  EXPECT_EQ(again.currentNameLabel->GetLabel(), c.shownInDialog);
  EXPECT_EQ(again.tokenNameField->GetValue(), c.stored);
}

// The second name fills all 32 characters of the label, so it must come back whole with no blank
// after it.
INSTANTIATE_TEST_SUITE_P(Names, Rename,
                         testing::Values(RenameCase{"R&D ", "R&D", "R&&D"},
                                         RenameCase{std::string(32, 'z'), std::string(32, 'z'), std::string(32, 'z')}));

TEST_F(RenameLoggedIn, RefusesOverlongAndBlankNamesAndReportsAFailedWrite) {
  WhenShown<wxChangeTokenNameDlg>("ID_DIALOG_CHANGETOKENNAME", [](wxChangeTokenNameDlg& dialog) {
    // One character over the limit already disables OK, so the name is never sent.
    dialog.tokenNameField->SetValue(std::string(33, 'z'));
    EXPECT_FALSE(dialog.OkButton()->IsEnabled());
    // A blank and a tab pass the length rule and are refused on OK, which clears the field.
    dialog.tokenNameField->SetValue(" \t");
    Press(dialog, wxID_OK);
    EXPECT_TRUE(dialog.tokenNameField->IsEmpty());
    // Armed only after the blank name was refused, so the single fault is left for the valid name
    // that follows.
    ASSERT_EQ(p11sim_fail_function("SetTokenName", CKR_DEVICE_ERROR, 1), CKR_OK);
    dialog.tokenNameField->SetValue("Kept");
    Press(dialog, wxID_OK);
    EXPECT_TRUE(dialog.IsModal());
    Press(dialog, wxID_CANCEL);
  });
  Panel().OnChangeTokenName();
  EXPECT_EQ(Texts(gui::TakeMessages()), (std::vector<std::string>{"Invalid token name!", "Change Token name failed!"}));
  // After a failed write the record must still hold the old label, and not the one that was tried.
  EXPECT_EQ(Record(kReadySlot).Snapshot().label, "Alice Token");
}

// A token taken out while a dialog is open: its OK ends the dialog with the news.
TEST_F(TokenDialogs, TokenRemovedWhileADialogIsOpen) {
  // Starts at a value the dialog is not expected to return, so the 0 checked below must come from
  // the dialog itself.
  int result = -1;
  WhenShown<wxLoginDlg>("ID_DIALOG_LOGIN", [&](wxLoginDlg& dialog) {
    // Two steps are needed: the module loses the token, and the record is told of it, since
    // nothing else in this test reports the removal.
    ASSERT_EQ(p11sim_remove_token(kReadySlot), CKR_OK);
    Record(kReadySlot).OnTokenRemoved();
    // The right PIN is entered, so the removal is the only reason for the dialog to end without a
    // login.
    dialog.PinField()->SetValue(standin::kUserPin);
    Press(dialog, wxID_OK);
    EXPECT_FALSE(dialog.IsModal());
    result = dialog.GetReturnCode();
  });
  Panel().OnLogin();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Texts(gui::TakeMessages()), std::vector<std::string>{"Token is removed!"});
}

class LoginTimer : public TokenDialogs {
 protected:
  static CK_BYTE ModuleMinutes() {
    // Lies outside the range of settings, so a call that writes nothing is noticed.
    CK_BYTE minutes = 0xFF;
    EXPECT_EQ(GetAuxFunctions()->GetLoginTimeout(kReadySlot, &minutes), CKR_OK);
    return minutes;
  }
};

TEST_F(LoginTimer, ExistingTimeIsShownChangedAndSwitchedOff) {
  // Set in the module before the dialog opens, so the first run must find 10 minutes there.
  ASSERT_EQ(GetAuxFunctions()->SetLoginTimeout(kReadySlot, 10), CKR_OK);
  // The inner lambda keeps a copy of `more`, because it runs when the dialog appears, after this
  // helper has returned and its argument is gone.
  auto steps = [](const std::function<void(wxSetLoginTimerDlg&)>& more) {
    WhenShown<wxSetLoginTimerDlg>("ID_DIALOG_SETLOGINTIMER", [more](wxSetLoginTimerDlg& dialog) {
      EXPECT_EQ(dialog.GetTitle(), "Set Login Timer");
      more(dialog);
    });
  };
  steps([](wxSetLoginTimerDlg& dialog) {
    EXPECT_TRUE(dialog.checkBox->IsChecked());
    EXPECT_TRUE(dialog.spin->IsEnabled());
    EXPECT_EQ(dialog.spin->GetValue(), 10);
    EXPECT_FALSE(dialog.OkButton()->IsEnabled());
    // The order matters at both ends. Going back to 10 after refused values must still disable OK,
    // since it equals the stored time, and 25 comes last because that is what the following OK
    // writes.
    for (const auto& [minutes, enabled] :
         std::vector<std::pair<int, bool>>{{241, false}, {0, false}, {10, false}, {240, true}, {25, true}}) {
      SpinTo(dialog, minutes);
      EXPECT_EQ(dialog.OkButton()->IsEnabled(), enabled) << minutes;
    }
    Press(dialog, wxID_OK);
  });
  frame->SetLoginTimer();
  EXPECT_EQ(ModuleMinutes(), 25);
  steps([](wxSetLoginTimerDlg& dialog) {
    // Unchecking counts as a change while a time is set, and OK then writes 0 whatever the spin
    // control holds.
    CheckBox(dialog, false);
    EXPECT_FALSE(dialog.spin->IsEnabled());
    Press(dialog, wxID_OK);
  });
  frame->SetLoginTimer();
  EXPECT_EQ(ModuleMinutes(), 0);
  EXPECT_TRUE(gui::TakeMessages().empty());
}

TEST_F(LoginTimer, NoTimeYetCheckingOffersOneMinute) {
  WhenShown<wxSetLoginTimerDlg>("ID_DIALOG_SETLOGINTIMER", [](wxSetLoginTimerDlg& dialog) {
    EXPECT_FALSE(dialog.checkBox->IsChecked());
    EXPECT_FALSE(dialog.spin->IsEnabled());
    CheckBox(dialog, true);
    EXPECT_TRUE(dialog.spin->IsEnabled());
    // The offered 1 already differs from the stored 0, so OK can be pressed without touching the
    // spin control.
    EXPECT_EQ(dialog.spin->GetValue(), 1);
    Press(dialog, wxID_OK);
  });
  frame->SetLoginTimer();
  EXPECT_EQ(ModuleMinutes(), 1);
}

TEST_F(LoginTimer, FailedWriteIsReportedAndTheDialogStillCloses) {
  // Armed before the dialog opens, which does no harm because opening it only reads the time.
  ASSERT_EQ(p11sim_fail_function("SetLoginTimeout", CKR_DEVICE_ERROR, 1), CKR_OK);
  int result = -1;
  WhenShown<wxSetLoginTimerDlg>("ID_DIALOG_SETLOGINTIMER", [&](wxSetLoginTimerDlg& dialog) {
    CheckBox(dialog, true);
    Press(dialog, wxID_OK);
    // Unlike the PIN dialogs, this one closes after a failed write and reports it in a message;
    // the time in the module stays 0.
    EXPECT_FALSE(dialog.IsModal());
    result = dialog.GetReturnCode();
  });
  frame->SetLoginTimer();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Texts(gui::TakeMessages()), std::vector<std::string>{"Set login timeout error!"});
  EXPECT_EQ(ModuleMinutes(), 0);
}

TEST_F(TokenDialogs, LoginButtonOpensTheDialogForThePanelsSlot) {
  bool shown = false;
  WhenShown<wxLoginDlg>("ID_DIALOG_LOGIN", [&](wxLoginDlg& dialog) {
    // One flag covers two things: it stays false if the dialog never appears and also if it opens
    // for another slot.
    shown = dialog.SlotId() == kReadySlot;
    Press(dialog, wxID_CANCEL);
  });
  wxButton* login = Panel().Button("ID_BUTTON_LOGIN");
  // Built as wxWidgets builds a real click, with the button's id and the button as source, and
  // handed to the button, from where command events travel up to its parents.
  wxCommandEvent click(wxEVT_BUTTON, login->GetId());
  click.SetEventObject(login);
  login->GetEventHandler()->ProcessEvent(click);
  EXPECT_TRUE(shown);
  // Cancelling changes nothing, so Login can be pressed again.
  EXPECT_TRUE(LoginEnabled());
}

// The Operation menu (on the frame) and the token's context menu (on the tree) reach the
// same operation as the panel's button.
TEST_F(TokenDialogs, OperationMenuAndContextMenuOpenTheLoginDialog) {
  // The same menu command is sent to each window in turn, since the two menus deliver it at
  // different places.
  for (wxEvtHandler* handler : {static_cast<wxEvtHandler*>(frame), static_cast<wxEvtHandler*>(&Tree())}) {
    // Declared inside the loop, so a dialog opened through the frame cannot count for the tree.
    bool shown = false;
    WhenShown<wxLoginDlg>("ID_DIALOG_LOGIN", [&](wxLoginDlg& dialog) {
      shown = dialog.SlotId() == kReadySlot;
      Press(dialog, wxID_CANCEL);
    });
    wxCommandEvent command(wxEVT_MENU, XRCID("ID_MENUITEM_LOGIN"));
    handler->ProcessEvent(command);
    EXPECT_TRUE(shown);
  }
}

}  // namespace
