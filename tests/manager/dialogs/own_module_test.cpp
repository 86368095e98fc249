// SPDX-License-Identifier: Apache-2.0
// The main window and its token dialogs over the project's own PKCS#11 module and
// virtual tokens: every administration path with the messages the user sees, and the
// tree following tokens plugged in and pulled out.
#include <wx/app.h>

#include "app/my_app.h"
#include "dialogs/change_so_pin_dlg.h"
#include "dialogs/change_token_name_dlg.h"
#include "dialogs/change_user_pin_dlg.h"
#include "dialogs/init_token_dlg.h"
#include "dialogs/login_dlg.h"
#include "dialogs/set_login_timer_dlg.h"
#include "dialogs/unlock_token_dlg.h"
#include "support/dialog_driver.h"
#include "support/gui_app.h"
#include "support/own_module.h"
#include "token/module_binding.h"
#include "token/slot_event.h"
#include "usbsim_control.h"
#include "views/item_data.h"

namespace {

using namespace drive;
using ownmodule::kAliceSlot;
using ownmodule::kBobSlot;
using ownmodule::kSoPin;
using ownmodule::kUserPin;
using ownmodule::Token;

// Both wrong PINs are between 4 and 16 characters long, so it is the token that refuses them and
// not the length rule of the dialogs.
const char kWrongPin[] = "9999";
const char kWrongSoPin[] = "87654321";
// Messages are compared as whole strings, so the spacing matters: the SO text below has a blank
// before "This" and this one has none.
const char kLastUserTry[] =
    "Wrong PIN\n\nThis is the LAST PIN attempt, if the PIN is still wrong, the token will be blocked.";
const char kLastSoTry[] =
    "Wrong SO PIN\n\n This is the LAST SO PIN attempt, if the PIN is still wrong, the token will be blocked.";

// The fixture's views, public for the case table's steps.
class OwnModuleViews : public OwnModuleWindow {
 public:
  using OwnModuleWindow::frame;
  using OwnModuleWindow::LoginUser;
  using OwnModuleWindow::Payload;
  using OwnModuleWindow::PinCounter;
  using OwnModuleWindow::PumpUntil;
  using OwnModuleWindow::Record;
  using OwnModuleWindow::RightPane;
  using OwnModuleWindow::Tree;

  wxTokenInfoPanel& Panel() { return *Tree().TokenInfoPanel(); }
  bool LoginEnabled() { return Panel().Button("ID_BUTTON_LOGIN")->IsEnabled(); }
  // Looks the item up anew on each call, so a condition polled through PumpUntil sees the current
  // text.
  wxString ItemText(CK_SLOT_ID slot) { return Tree().GetItemText(Tree().FindSlotItem(slot)); }
  std::string TokenNameRow() { return Panel().TokenList()->GetItemText(0, 1).utf8_string(); }
  // Relies on the data management item being the first child of the slot's item. A slot without a
  // token has no children, and wxWidgets then returns an invalid item.
  wxTreeItemId DataManagementItem(CK_SLOT_ID slot) {
    wxTreeItemIdValue cookie;
    return Tree().GetFirstChild(Tree().FindSlotItem(slot), cookie);
  }
  // Logs the SO in on a session of its own and out again.
  static CK_RV SoLogin(const std::string& pin) {
    // Goes straight to the module, past the slot's record. PKCS#11 shares the login state among
    // all sessions an application has on a token, so this needs the user logged out; otherwise
    // C_Login answers for that state and not for the PIN.
    CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    // The session must be read-write, since PKCS#11 does not let the SO log in while a read-only
    // session is open.
    CK_RV rv = p11->C_OpenSession(kAliceSlot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
    if (rv != CKR_OK) return rv;
    // C_Login takes a pointer to non-const characters, so it gets a copy.
    std::string copy = pin;
    rv = p11->C_Login(session, CKU_SO, reinterpret_cast<CK_UTF8CHAR*>(copy.data()), copy.size());
    // Logs out only after a successful login, but closes the session either way. The caller gets
    // the result of C_Login, not of the cleanup.
    if (rv == CKR_OK) p11->C_Logout(session);
    p11->C_CloseSession(session);
    return rv;
  }
  static CK_BYTE ModuleMinutes() {
    // Starts at a value outside 0 to 240, so a call that leaves it unwritten cannot pass for a
    // real setting.
    CK_BYTE minutes = 0xFF;
    EXPECT_EQ(GetAuxFunctions()->GetLoginTimeout(kAliceSlot, &minutes), CKR_OK);
    return minutes;
  }
};

// One administration path: what the user does (opening the dialog through the panel or
// the main window), the messages shown, in order, and what the token holds afterwards.
struct AdminCase {
  // Becomes part of the test name, so it must be unique in the table and use only letters, digits
  // and underscores.
  const char* name;
  std::function<void(OwnModuleViews&)> act;
  // The complete list: an empty one requires that no message appears.
  std::vector<std::string> messages;
  std::function<void(OwnModuleViews&)> check;
};

class Administration : public OwnModuleViews, public testing::WithParamInterface<AdminCase> {
 protected:
  void SetUp() override {
    OwnModuleViews::SetUp();
    // A failed ASSERT leaves only the function it stands in, so the base SetUp returns here
    // normally and its failure has to be asked for before a window is opened.
    if (HasFatalFailure()) return;
    OpenWindow();
    Select(kAliceSlot);
    // The steps call the panel's handlers directly, so the panel must really be the one shown for
    // Alice's slot.
    ASSERT_EQ(RightPane(), &Panel());
  }
};

// The messages are taken before the check runs, so dialogs that a check opens itself do not count
// against the row's list.
TEST_P(Administration, ShowsTheMessagesAndChangesTheToken) {
  GetParam().act(*this);
  EXPECT_EQ(Texts(gui::TakeMessages()), GetParam().messages);
  GetParam().check(*this);
}

// Enters a wrong PIN `times` times in the login dialog, each refused.
std::function<void(OwnModuleViews&)> WrongLogins(int times) {
  // `times` is captured by value because the returned function runs long after WrongLogins has
  // returned.
  return [times](OwnModuleViews& views) {
    // The steps are registered before OnLogin, which runs the dialog modally and returns only once
    // it has ended.
    WhenShown<wxLoginDlg>("ID_DIALOG_LOGIN", [times](wxLoginDlg& dialog) {
      for (int attempt = 0; attempt < times; ++attempt) {
        dialog.PinField()->SetValue(kWrongPin);
        Press(dialog, wxID_OK);
        // A refusal keeps the dialog up and empties the PIN field, which is why each round enters
        // the PIN again.
        EXPECT_TRUE(dialog.IsModal());
        EXPECT_TRUE(dialog.PinField()->IsEmpty());
      }
    });
    views.Panel().OnLogin();
  };
}

// Opens the SO PIN dialog and enters a wrong old SO PIN `times` times.
std::function<void(OwnModuleViews&)> WrongSoPins(int times) {
  return [times](OwnModuleViews& views) {
    WhenShown<wxChangeSOPinDlg>("ID_DIALOG_CHANGESOPIN", [times](wxChangeSOPinDlg& dialog) {
      for (int attempt = 0; attempt < times; ++attempt) {
        // The new PIN and its confirmation are valid and equal, so the old SO PIN is the only
        // cause of refusal.
        EnterPins(dialog, kWrongSoPin, "11223344", "11223344");
        Press(dialog, wxID_OK);
        EXPECT_TRUE(dialog.IsModal());
        EXPECT_TRUE(dialog.PinField()->IsEmpty());
      }
    });
    views.Panel().OnChangeSOPin();
  };
}

void BlockUserPin(OwnModuleViews& views) {
  // The user PIN has three tries. Two wrong entries answer CKR_PIN_INCORRECT, the third uses up
  // the last try and already answers CKR_PIN_LOCKED, and after that the right PIN is refused too.
  for (int attempt = 0; attempt < 2; ++attempt) EXPECT_EQ(views.LoginUser(kAliceSlot, kWrongPin), CKR_PIN_INCORRECT);
  EXPECT_EQ(views.LoginUser(kAliceSlot, kWrongPin), CKR_PIN_LOCKED);
  ASSERT_EQ(views.LoginUser(kAliceSlot), CKR_PIN_LOCKED);
  // Ends the session used by the attempts and refills the panel, so the dialog opened next starts
  // from the blocked state.
  views.Record(kAliceSlot).CloseSession();
  views.Panel().FillTokenInfo(kAliceSlot, true);
}

void Rename(OwnModuleViews& views, const std::string& name) {
  WhenShown<wxChangeTokenNameDlg>("ID_DIALOG_CHANGETOKENNAME", [name](wxChangeTokenNameDlg& dialog) {
    // The field starts with the present label; SetValue then replaces it as a whole.
    EXPECT_EQ(dialog.tokenNameField->GetValue(), "Alice");
    dialog.tokenNameField->SetValue(name);
    Press(dialog, wxID_OK);
  });
  views.Panel().OnChangeTokenName();
}

const AdminCase kAdminCases[] = {
    {"LogIn",
     [](OwnModuleViews& views) {
       WhenShown<wxLoginDlg>("ID_DIALOG_LOGIN", [](wxLoginDlg& dialog) {
         dialog.PinField()->SetValue(kUserPin);
         Press(dialog, wxID_OK);
         EXPECT_FALSE(dialog.IsModal());
       });
       views.Panel().OnLogin();
     },
     {},
     [](OwnModuleViews& views) {
       // A successful login is visible in three places: the slot's record, the tree selection,
       // which moves to the data management item, and that item's payload.
       EXPECT_TRUE(views.Record(kAliceSlot).IsLoggedIn());
       EXPECT_EQ(views.Tree().GetSelection(), views.DataManagementItem(kAliceSlot));
       EXPECT_TRUE(views.Payload(views.DataManagementItem(kAliceSlot))->loggedIn);
     }},
    {"WrongUserPinsLeadToTheFinalTryThenTheBlockedToken",
     WrongLogins(4),
     // The attempt that uses up the last try already answers "locked", as the card's
     // library reports it.
     {"Wrong PIN.", kLastUserTry, "Token is blocked by User PIN.", "Token is blocked by User PIN."},
     [](OwnModuleViews& views) {
       // Index 0 is the user PIN and 1 the SO PIN. The low hex digit falls by one with each wrong
       // entry: the user's goes from 0x33 to 0x32 after one and to 0x30 when blocked.
       EXPECT_EQ(views.PinCounter(Token::kAlice, 0), 0x30u);
       EXPECT_FALSE(views.Record(kAliceSlot).IsLoggedIn());
       // Login stays available on a blocked token, so the user can still open the dialog and read
       // the reason.
       EXPECT_TRUE(views.LoginEnabled());
     }},
    {"ChangeUserPin",
     [](OwnModuleViews& views) {
       WhenShown<wxChangeUserPinDlg>("ID_DIALOG_CHANGEUSERPIN", [](wxChangeUserPinDlg& dialog) {
         EXPECT_EQ(dialog.NewPinLabel()->GetLabel(), "Input new user PIN(4 to 16 characters):");
         EnterPins(dialog, kUserPin, "24680", "24680");
         Press(dialog, wxID_OK);
       });
       views.Panel().OnChangeUserPin();
     },
     {"Change User PIN successfully!"},
     [](OwnModuleViews& views) {
       // Changing the user PIN leaves the user logged in, unlike changing the SO PIN further down.
       EXPECT_TRUE(views.Record(kAliceSlot).IsLoggedIn());
       EXPECT_FALSE(views.LoginEnabled());
       // Logging out first makes the next two logins a test of the PINs: the old one must be
       // refused and the new one accepted.
       views.Record(kAliceSlot).Logout();
       EXPECT_EQ(views.LoginUser(kAliceSlot), CKR_PIN_INCORRECT);
       EXPECT_EQ(views.LoginUser(kAliceSlot, "24680"), CKR_OK);
     }},
    {"ChangeUserPinWithAWrongOldPin",
     [](OwnModuleViews& views) {
       WhenShown<wxChangeUserPinDlg>("ID_DIALOG_CHANGEUSERPIN", [](wxChangeUserPinDlg& dialog) {
         EnterPins(dialog, kWrongPin, "24680", "24680");
         Press(dialog, wxID_OK);
         EXPECT_TRUE(dialog.IsModal());
         EXPECT_TRUE(dialog.PinField()->IsEmpty());
       });
       views.Panel().OnChangeUserPin();
     },
     {"Wrong PIN."},
     [](OwnModuleViews& views) {
       // A wrong old PIN costs a try just as a wrong login does, here from 3 to 2. The right PIN
       // still works, so nothing was changed.
       EXPECT_EQ(views.PinCounter(Token::kAlice, 0), 0x32u);
       EXPECT_EQ(views.LoginUser(kAliceSlot), CKR_OK);
     }},
    {"ChangeSoPin",
     [](OwnModuleViews& views) {
       WhenShown<wxChangeSOPinDlg>("ID_DIALOG_CHANGESOPIN", [](wxChangeSOPinDlg& dialog) {
         EXPECT_EQ(dialog.NewPinLabel()->GetLabel(), "Input new SO PIN(4 to 16 characters):");
         EnterPins(dialog, kSoPin, "11223344", "11223344");
         Press(dialog, wxID_OK);
       });
       views.Panel().OnChangeSOPin();
     },
     {"Change SO PIN successfully!"},
     [](OwnModuleViews& views) {
       // Nobody is logged in after an SO PIN change, which also meets the condition SoLogin needs
       // for its own logins.
       EXPECT_FALSE(views.Record(kAliceSlot).IsLoggedIn());
       EXPECT_EQ(views.SoLogin(kSoPin), CKR_PIN_INCORRECT);
       EXPECT_EQ(views.SoLogin("11223344"), CKR_OK);
     }},
    {"WrongSoPinsLeadToTheFinalTryThenTheBlockedSoPin",
     WrongSoPins(6),
     {"Wrong SO PIN!", "Wrong SO PIN!", "Wrong SO PIN!", kLastSoTry, "Token is blocked by SO PIN!",
      "Token is blocked by SO PIN!"},
     [](OwnModuleViews& views) {
       // The SO PIN has five tries. Entries one to three leave 4, 3 and 2, the fourth leaves one
       // and brings the warning, the fifth blocks the PIN, and the sixth finds it blocked.
       EXPECT_EQ(views.PinCounter(Token::kAlice, 1), 0x50u);
       // Even the right SO PIN is refused once the count has reached zero.
       EXPECT_EQ(views.SoLogin(kSoPin), CKR_PIN_LOCKED);
     }},
    {"UnlockTheBlockedUserPin",
     [](OwnModuleViews& views) {
       // Blocks the PIN before the dialog opens. Those attempts go through LoginUser and not
       // through a dialog, so the expected list holds only the unlock message.
       BlockUserPin(views);
       WhenShown<wxUnlockTokenDlg>("ID_DIALOG_UNLOCKTOKEN", [](wxUnlockTokenDlg& dialog) {
         EXPECT_EQ(dialog.NewPinLabel()->GetLabel(), "Input new user PIN(4 to 16 characters):");
         EnterPins(dialog, kSoPin, "4321", "4321");
         Press(dialog, wxID_OK);
       });
       views.Panel().OnUnlockToken();
     },
     {"Unlock token successfully!"},
     [](OwnModuleViews& views) {
       EXPECT_TRUE(views.Record(kAliceSlot).IsLoggedIn());
       EXPECT_FALSE(views.LoginEnabled());
       // Unlocking also restores the full three tries, from 0x30 back to 0x33.
       EXPECT_EQ(views.PinCounter(Token::kAlice, 0), 0x33u);
       views.Record(kAliceSlot).Logout();
       EXPECT_EQ(views.LoginUser(kAliceSlot, "4321"), CKR_OK);
     }},
    {"UnlockWithAWrongSoPin",
     [](OwnModuleViews& views) {
       BlockUserPin(views);
       WhenShown<wxUnlockTokenDlg>("ID_DIALOG_UNLOCKTOKEN", [](wxUnlockTokenDlg& dialog) {
         EnterPins(dialog, kWrongSoPin, "4321", "4321");
         Press(dialog, wxID_OK);
         EXPECT_TRUE(dialog.IsModal());
         EXPECT_TRUE(dialog.PinField()->IsEmpty());
       });
       views.Panel().OnUnlockToken();
     },
     {"Wrong SO PIN!"},
     [](OwnModuleViews& views) {
       // The wrong entry is charged to the SO PIN, which drops from 5 to 4, while the user PIN
       // stays blocked with no tries.
       EXPECT_EQ(views.PinCounter(Token::kAlice, 0), 0x30u);
       EXPECT_EQ(views.PinCounter(Token::kAlice, 1), 0x54u);
       EXPECT_TRUE(views.LoginEnabled());
     }},
    {"TokenPulledWhileTheLoginDialogIsOpen",
     [](OwnModuleViews& views) {
       // This fixture runs no slot-event monitor, so the step both takes the token out of the
       // simulator and tells the record. The PIN is the right one, so only the removal can explain
       // the outcome.
       WhenShown<wxLoginDlg>("ID_DIALOG_LOGIN", [&views](wxLoginDlg& dialog) {
         ASSERT_EQ(usbsim_remove_token(ownmodule::StatePath(Token::kAlice).c_str()), 0) << usbsim_last_error();
         views.Record(kAliceSlot).OnTokenRemoved();  // as the slot-event monitor does
         dialog.PinField()->SetValue(kUserPin);
         Press(dialog, wxID_OK);
         EXPECT_FALSE(dialog.IsModal());
         // The dialog ends with 0, which is neither wxID_OK nor wxID_CANCEL.
         EXPECT_EQ(dialog.GetReturnCode(), 0);
       });
       views.Panel().OnLogin();
     },
     {"Token is removed!"},
     [](OwnModuleViews& views) { EXPECT_FALSE(views.Record(kAliceSlot).IsLoggedIn()); }},
    {"InitialiseTheToken",
     [](OwnModuleViews& views) {
       WhenShown<wxInitTokenDlg>("ID_DIALOG_INITTOKEN", [](wxInitTokenDlg& dialog) {
         EXPECT_EQ(dialog.TokenNameField()->GetValue(), "Alice");
         EnterPins(dialog, kSoPin, "4321", "4321");
         // The trailing blank is there to be trimmed: the tree and the panel must both show
         // "Fresh".
         dialog.TokenNameField()->SetValue("Fresh ");
         Press(dialog, wxID_OK);
       });
       views.Panel().OnInitToken();
     },
     {"Inistialize token successfully!"},
     [](OwnModuleViews& views) {
       // Initialising ends with the user logged in, so the check logs out before it tries the new
       // PIN 4321 on its own.
       EXPECT_TRUE(views.Record(kAliceSlot).IsLoggedIn());
       EXPECT_FALSE(views.LoginEnabled());
       EXPECT_EQ(views.ItemText(kAliceSlot), "Tokra9000 USB Reader 1 [Fresh]");
       EXPECT_EQ(views.TokenNameRow(), "Fresh");
       views.Record(kAliceSlot).Logout();
       EXPECT_EQ(views.LoginUser(kAliceSlot, "4321"), CKR_OK);
     }},
    {"InitialiseWithAWrongSoPin",
     [](OwnModuleViews& views) {
       WhenShown<wxInitTokenDlg>("ID_DIALOG_INITTOKEN", [](wxInitTokenDlg& dialog) {
         EnterPins(dialog, kWrongSoPin, "4321", "4321");
         Press(dialog, wxID_OK);
         EXPECT_TRUE(dialog.IsModal());
         EXPECT_TRUE(dialog.PinField()->IsEmpty());
         // Only the SO PIN has to be entered again; the new user PIN survives the refusal.
         EXPECT_EQ(dialog.NewPinField()->GetValue(), "4321");
       });
       views.Panel().OnInitToken();
     },
     {"Wrong SO PIN!"},
     [](OwnModuleViews& views) {
       EXPECT_EQ(views.PinCounter(Token::kAlice, 1), 0x54u);
       EXPECT_EQ(views.ItemText(kAliceSlot), "Tokra9000 USB Reader 1 [Alice]");
       // The former user PIN still logs in, so the refused attempt did not initialise the token.
       EXPECT_EQ(views.LoginUser(kAliceSlot), CKR_OK);
     }},
    {"RenameTheToken",
     [](OwnModuleViews& views) {
       // The new label is accepted from a logged-in user only; the next case runs the same rename
       // without a login.
       ASSERT_EQ(views.LoginUser(kAliceSlot), CKR_OK);
       Rename(views, "R&D ");
     },
     {"Change token name successfully!"},
     [](OwnModuleViews& views) {
       EXPECT_EQ(views.ItemText(kAliceSlot), "Tokra9000 USB Reader 1 [R&D]");
       EXPECT_EQ(views.TokenNameRow(), "R&D");
       // Reads the label back from the token, so the next line tests what is stored there and not
       // the copy the rename left in the record.
       views.Record(kAliceSlot).RefreshTokenInfo();
       EXPECT_EQ(views.Record(kAliceSlot).Snapshot().label, "R&D") << "the token holds the new label";
       wxChangeTokenNameDlg again(kAliceSlot, &views.Panel());
       // wxWidgets takes a single & in a label as the mark of a shortcut key, so the dialog
       // doubles it to have it shown.
       EXPECT_EQ(again.currentNameLabel->GetLabel(), "R&&D");
     }},
    {"RenameRefusedWhileNobodyIsLoggedIn",
     [](OwnModuleViews& views) { Rename(views, "Mallory"); },
     {"Change Token name failed!"},
     [](OwnModuleViews& views) {
       // Fetched again from the token, to show that the refused name did not reach it.
       views.Record(kAliceSlot).RefreshTokenInfo();
       EXPECT_EQ(views.Record(kAliceSlot).Snapshot().label, "Alice");
       EXPECT_EQ(views.ItemText(kAliceSlot), "Tokra9000 USB Reader 1 [Alice]");
     }},
    {"SetTheLoginTimer",
     [](OwnModuleViews& views) {
       WhenShown<wxSetLoginTimerDlg>("ID_DIALOG_SETLOGINTIMER", [](wxSetLoginTimerDlg& dialog) {
         EXPECT_FALSE(dialog.checkBox->IsChecked());
         EXPECT_FALSE(dialog.spin->IsEnabled());
         CheckBox(dialog, true);
         // Ticking the box while no time is set offers the smallest valid value, 1.
         EXPECT_EQ(dialog.spin->GetValue(), 1);
         SpinTo(dialog, 10);
         Press(dialog, wxID_OK);
       });
       views.frame->SetLoginTimer();
     },
     {},
     [](OwnModuleViews& views) {
       // The rest of the check opens the dialog a second time. The stored 10 is shown with OK
       // disabled, since nothing differs yet; clearing the box is a change and writes 0.
       EXPECT_EQ(views.ModuleMinutes(), 10);
       WhenShown<wxSetLoginTimerDlg>("ID_DIALOG_SETLOGINTIMER", [](wxSetLoginTimerDlg& dialog) {
         EXPECT_TRUE(dialog.checkBox->IsChecked());
         EXPECT_EQ(dialog.spin->GetValue(), 10);
         EXPECT_FALSE(dialog.OkButton()->IsEnabled());
         CheckBox(dialog, false);
         Press(dialog, wxID_OK);
       });
       views.frame->SetLoginTimer();
       EXPECT_EQ(views.ModuleMinutes(), 0);
       EXPECT_TRUE(gui::TakeMessages().empty());
     }},
};

INSTANTIATE_TEST_SUITE_P(OwnModule, Administration, testing::ValuesIn(kAdminCases),
                         [](const testing::TestParamInfo<AdminCase>& info) { return std::string(info.param.name); });

MyApp& App() { return *static_cast<MyApp*>(wxTheApp); }

// The window with the slot-event monitor running as at start-up.
class PlugAndPull : public OwnModuleViews {
 protected:
  // Leaves the monitor off, so that each test can set up its tokens and logins before events start
  // to arrive.
  void SetUp() override {
    OwnModuleViews::SetUp();
    if (HasFatalFailure()) return;
    OpenWindow();
  }
  void StartMonitor() {
    ASSERT_TRUE(SlotRegistry::Instance().StartMonitor([] { return tokra::MonitorEventTarget(App()); }));
  }
  void TearDown() override {
    // The order matters: stopping the workers first means no new events are posted, pumping then
    // delivers those still queued, and only after that must the count of live event data be zero.
    // The window goes last, as the queued events may still need it.
    SlotRegistry::Instance().StopWorkers();
    gui::Pump();
    EXPECT_EQ(wxSlotEventClientData::LiveCount(), 0);
    OwnModuleViews::TearDown();
  }
  std::vector<std::string> ItemTexts() {
    std::vector<std::string> texts;
    for (const wxTreeItemId& item : SlotItems()) texts.push_back(Tree().GetItemText(item).utf8_string());
    return texts;
  }
  static void Pull(Token token) {
    // The simulator returns 0 on success. A failed ASSERT leaves only this helper, so the calling
    // test carries on to its own checks.
    ASSERT_EQ(usbsim_remove_token(ownmodule::StatePath(token).c_str()), 0) << usbsim_last_error();
  }
  static void Plug(Token token) {
    ASSERT_EQ(usbsim_insert_token(ownmodule::StatePath(token).c_str()), 0) << usbsim_last_error();
  }
};

TEST_F(PlugAndPull, TheTreeShowsTheVirtualTokens) {
  // Slots without a token are listed as well, with the placeholder text in place of the label.
  EXPECT_EQ(ItemTexts(), (std::vector<std::string>{"Tokra9000 USB Reader 1 [Alice]", "Tokra9000 USB Reader 2 [Bob]",
                                                   "Tokra9000 USB Reader 3 <Card not found>",
                                                   "Tokra9000 USB Reader 4 <Card not found>"}));
  EXPECT_EQ(Payload(Tree().FindSlotItem(kAliceSlot))->kind, kTokenItem);
  EXPECT_EQ(Payload(DataManagementItem(kBobSlot))->kind, kDataManagementItem);
  EXPECT_EQ(Payload(Tree().FindSlotItem(ownmodule::kFreeSlot))->kind, kEmptySlotItem);
}

TEST_F(PlugAndPull, APluggedTokenTakesAFreeSlotAndAPulledOneLeavesItsSlot) {
  StartMonitor();
  Plug(Token::kSpare);
  // The change comes through the monitor and the event loop, so the test pumps events until the
  // text appears instead of checking at once.
  ASSERT_TRUE(PumpUntil([&] { return ItemText(ownmodule::kFreeSlot) == "Tokra9000 USB Reader 3 [Carol]"; }))
      << ItemText(ownmodule::kFreeSlot);
  EXPECT_EQ(Payload(Tree().FindSlotItem(ownmodule::kFreeSlot))->kind, kTokenItem);
  // The false counts direct children only; a token's slot has one, the data management item.
  EXPECT_EQ(Tree().GetChildrenCount(Tree().FindSlotItem(ownmodule::kFreeSlot), false), 1u);
  // List rows count from 0, so row 2 is Reader 3. Column 1 holds the state.
  EXPECT_EQ(Tree().SlotsInfoPanel()->List()->GetItemText(2, 1), "Token is inserted and ready to use");

  Pull(Token::kBob);
  ASSERT_TRUE(PumpUntil([&] { return ItemText(kBobSlot) == "Tokra9000 USB Reader 2 <Card not found>"; }))
      << ItemText(kBobSlot);
  const wxTreeItemId item = Tree().FindSlotItem(kBobSlot);
  EXPECT_EQ(Payload(item)->kind, kEmptySlotItem);
  // The data management item must go together with the token.
  EXPECT_EQ(Tree().GetChildrenCount(item, false), 0u);
  EXPECT_EQ(Tree().SlotsInfoPanel()->List()->GetItemText(1, 1), "<Card not found>");
}

TEST_F(PlugAndPull, PullingTheShownTokenReturnsToTheSlotList) {
  Select(kAliceSlot);
  ASSERT_EQ(RightPane(), &Panel());
  // Logs in before the token is pulled, so the last check can show that the removal ended the
  // login.
  ASSERT_EQ(LoginUser(kAliceSlot), CKR_OK);
  StartMonitor();
  Pull(Token::kAlice);
  ASSERT_TRUE(PumpUntil([&] { return RightPane() == Tree().SlotsInfoPanel(); }));
  EXPECT_EQ(Tree().CurrentSlot(), 0u);
  // Accepts no selection or the root, but no item below it.
  EXPECT_FALSE(Tree().GetSelection().IsOk() && Tree().GetSelection() != Tree().GetRootItem());
  EXPECT_EQ(ItemText(kAliceSlot), "Tokra9000 USB Reader 1 <Card not found>");
  EXPECT_FALSE(Record(kAliceSlot).IsLoggedIn());
}

}  // namespace
