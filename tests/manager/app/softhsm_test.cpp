// SPDX-License-Identifier: Apache-2.0
// The main window and its dialogs over SoftHSMv2, a PKCS#11 module written elsewhere and
// without the extension table, chosen as `tokradmin --module` chooses one: every
// administration path that needs no extension, on a token made with softhsm2-util in a
// configuration of the test's own.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "data/view_value_dlg.h"
#include "dialogs/change_so_pin_dlg.h"
#include "dialogs/change_user_pin_dlg.h"
#include "dialogs/init_token_dlg.h"
#include "dialogs/login_dlg.h"
#include "dialogs/unlock_token_dlg.h"
#include "import/certificate_label.h"
#include "shell_command.h"
#include "support/cert_files.h"
#include "support/data_panel_driver.h"
#include "support/dialog_driver.h"
#include "support/gui_app.h"
#include "support/window_fixture.h"
#include "temp_dir.h"
#include "token/module_binding.h"
#include "views/item_data.h"
#include "views/token_commands.h"

namespace {

using namespace drive;
using tokra_test::RunCommand;

// Drives the token panel, the PIN dialogs and the data panel against a real SoftHSM token and
// checks messages, tree and token state afterwards. Tokens() creates the token once per process
// and keeps a pristine copy; ResetModule puts that copy back while the module is finalised, so no
// test sees the changes of another. SoftHsmWindow opens the window with the token selected,
// SoftHsmAdministration runs a table of dialog cases on it, and SoftHsmData adds a user login and
// the data management panel. The module's function list is shared by the whole process and
// outlives each test.
constexpr char kSoftHsm[] = "/usr/lib/softhsm/libsofthsm2.so";
constexpr char kUserPin[] = "1234";
constexpr char kSoPin[] = "12345678";
constexpr char kWrongPin[] = "9999";

bool FileExists(const char* path) {
  struct stat status {};
  return stat(path, &status) == 0;
}

// The process's SoftHSM configuration (SOFTHSM2_CONF) with one token, "Alice", and a copy
// of it as made, put back before every test. SoftHSM names a token's slot after its
// serial number, so the slot stays the same across the copies.
class SoftHsmTokens {
 public:
  // The variable is set before softhsm2-util runs, which inherits it, and before the module is
  // first loaded, so both work on the same token directory.
  SoftHsmTokens() {
    const std::string conf = dir_.Write("softhsm2.conf", "directories.tokendir = " + dir_.File("tokens") +
                                                             "\nobjectstore.backend = file\nlog.level = ERROR\n");
    setenv("SOFTHSM2_CONF", conf.c_str(), 1);
    // The steps are joined with &&, so a failure in one of them gives a status other than 0, which
    // SetUp reports together with the output. The token directory has to exist before the tool
    // writes to it, and the copy is taken last.
    made_ =
        RunCommand("mkdir -p " + dir_.File("tokens") + " && softhsm2-util --init-token --free --label Alice --so-pin " +
                   kSoPin + " --pin " + kUserPin + " && cp -a " + dir_.File("tokens") + " " + dir_.File("made"));
  }
  const tokra_test::CommandRun& Made() const { return made_; }
  // The old directory must go first: cp -a into an existing "tokens" would put the copy inside it
  // as tokens/made instead of replacing it. Call this only while the module is finalised, as
  // ResetModule does.
  bool Restore() const {
    return RunCommand("rm -rf " + dir_.File("tokens") + " && cp -a " + dir_.File("made") + " " + dir_.File("tokens"))
               .status == 0;
  }

 private:
  TempDir dir_;
  tokra_test::CommandRun made_;
};

// Built on first use, not at program start, so on a machine without SoftHSM the tests skip before
// softhsm2-util is run.
const SoftHsmTokens& Tokens() {
  static const SoftHsmTokens tokens;
  return tokens;
}

// The using declarations make these members public because the case table's functions are not
// members and reach the window through a SoftHsmWindow reference.
class SoftHsmWindow : public WindowFixture {
 public:
  using WindowFixture::frame;
  using WindowFixture::Record;
  using WindowFixture::RightPane;
  using WindowFixture::Tree;

  wxTokenInfoPanel& Panel() { return *Tree().TokenInfoPanel(); }
  bool LoginEnabled() { return Panel().Button("ID_BUTTON_LOGIN")->IsEnabled(); }
  // The slot of the token the configuration holds, found by its label as made (renaming
  // keeps the slot); 0 when there is none.
  static CK_SLOT_ID AliceSlot() {
    // Looked up once and kept for the whole process, 0 included. The first call therefore has to
    // come after the slots are registered and while the label is still "Alice"; SetUp makes it
    // right after the base fixture's set-up. Later tests may rename the token and still use the
    // cached slot.
    static const CK_SLOT_ID slot = [] {
      for (const auto& [id, record] : SlotRegistry::Instance().slots()) {
        if (record->Snapshot().label == "Alice") return id;
      }
      return CK_SLOT_ID{0};
    }();
    return slot;
  }
  // Logs in through the slot's record instead of a dialog, so the caller gets the module's return
  // value and no message is involved.
  CK_RV LoginUser(const std::string& pin) {
    return Record(AliceSlot()).Login(reinterpret_cast<const CK_UTF8CHAR*>(pin.data()), pin.size());
  }
  // Logs the SO in on a session of its own and out again.
  static CK_RV SoLogin(const std::string& pin) {
    // The login state belongs to the token and is shared by all sessions of the process, so the
    // user must be logged out when this is called. PKCS#11 also accepts an SO login only with
    // read/write sessions, hence CKF_RW_SESSION.
    CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    CK_RV rv = p11->C_OpenSession(AliceSlot(), CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
    if (rv != CKR_OK) return rv;
    // C_Login takes a pointer to non-const characters, so the PIN is passed from a copy.
    std::string copy = pin;
    rv = p11->C_Login(session, CKU_SO, reinterpret_cast<CK_UTF8CHAR*>(copy.data()), copy.size());
    // Logging out follows a successful login only, while the session is closed either way. Neither
    // result replaces rv, so the caller sees what C_Login said.
    if (rv == CKR_OK) p11->C_Logout(session);
    p11->C_CloseSession(session);
    return rv;
  }

 protected:
  void SetUp() override {
    // Comes before Tokens(), which would otherwise try to run softhsm2-util on a machine that may
    // not have it.
    if (!FileExists(kSoftHsm)) GTEST_SKIP() << kSoftHsm << " is missing (Debian package softhsm2)";
    ASSERT_EQ(Tokens().Made().status, 0) << Tokens().Made().output;
    WindowFixture::SetUp();
    // A failed ASSERT in the base class returns from that function only, so the failure has to be
    // asked for here before the slots are used.
    if (HasFatalFailure()) return;
    ASSERT_NE(AliceSlot(), 0u) << "no slot shows the token made with softhsm2-util";
    OpenWindow();
    Select(AliceSlot());
    ASSERT_EQ(RightPane(), &Panel());
  }
  void TearDown() override {
    // The window side is torn down first, while the module is still initialised. gtest calls
    // TearDown after a skip too, and then there may be no function list yet.
    WindowFixture::TearDown();
    if (CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList()) p11->C_Finalize(nullptr);
  }
  // The first call loads the module and registers its function list; later calls find the list and
  // only finalise and initialise again. In both cases the token files are replaced while the
  // module is not running, so it reads the restored token when it starts.
  void ResetModule() override {
    CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
    // The result is ignored because TearDown has usually finalised the module already, and a
    // second C_Finalize then just reports that it is not initialised.
    if (p11 != nullptr) p11->C_Finalize(nullptr);
    ASSERT_TRUE(Tokens().Restore());
    if (p11 != nullptr) {
      ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
      return;
    }
    // The choice has to be made before LoadModule. kOptional lets a module without the extension
    // table pass, which is the case here.
    ModuleBinding::Choose(kSoftHsm, tokra::ExtensionTable::kOptional);
    p11 = LoadModule();
    ASSERT_NE(p11, nullptr) << ModuleBinding::Instance().Failure();
    tokra::SetProcessFunctionList(p11);
  }
};

TEST_F(SoftHsmWindow, TheTreeAndTheTokenPanelShowTheToken) {
  const SlotState state = Record(AliceSlot()).Snapshot();
  EXPECT_EQ(state.model, "SoftHSM v2");
  EXPECT_EQ(Tree().GetItemText(Tree().FindSlotItem(AliceSlot())), state.slotDescription + " [Alice]");
  EXPECT_EQ(Panel().TokenList()->GetItemText(0, 1), "Alice");
  // Without the extension table: nothing registered, renaming and the timer not offered.
  EXPECT_EQ(GetAuxFunctions(), nullptr);
  EXPECT_EQ(Record(AliceSlot()).AuxFunctions(), nullptr);
  // The button stays visible but disabled, and its tooltip gives the reason.
  wxButton* rename = Panel().Button("ID_BUTTON_CHANGETOKENNAME");
  EXPECT_FALSE(rename->IsEnabled());
  EXPECT_EQ(rename->GetToolTipText(), "The PKCS#11 module does not offer renaming tokens");
  // The same offers as seen by the commands for the selected token: the two that depend on the
  // extension table are off, the other five are on.
  const std::optional<TokenCommandState> commands = tokra::SelectedTokenCommands(Tree());
  ASSERT_TRUE(commands.has_value());
  EXPECT_FALSE(commands->changeTokenName);
  EXPECT_FALSE(commands->setLoginTimer);
  EXPECT_TRUE(commands->login && commands->changeUserPin && commands->changeSoPin && commands->unlockToken &&
              commands->initToken);
}

// One administration path: what the user does, the messages shown, and the token after it.
struct AdminCase {
  const char* name;
  std::function<void(SoftHsmWindow&)> act;
  // All messages expected from act, in order and letter for letter; one too many fails as much as
  // one missing.
  std::vector<std::string> messages;
  std::function<void(SoftHsmWindow&)> check;
};

// gtest finds this overload by argument type and prints the case's name instead of the bytes of
// the struct.
void PrintTo(const AdminCase& adminCase, std::ostream* out) { *out << adminCase.name; }

class SoftHsmAdministration : public SoftHsmWindow, public testing::WithParamInterface<AdminCase> {};

TEST_P(SoftHsmAdministration, ShowsTheMessagesAndChangesTheToken) {
  GetParam().act(*this);
  // The messages are collected before check runs, so they are those of the user's action alone.
  EXPECT_EQ(Texts(gui::TakeMessages()), GetParam().messages);
  GetParam().check(*this);
}

// Opens a PIN dialog through the token panel, enters the PINs (and, for initialising, the
// token's name) and presses OK.
template <class Dialog>
std::function<void(SoftHsmWindow&)> EnterPinsIn(const char* resource, void (wxTokenInfoPanel::*open)(), const char* pin,
                                                const char* newPin) {
  // Captured by value, since the returned function runs long after this call has ended. The texts
  // behind the pointers are literals or constants and live as long as the program.
  return [=](SoftHsmWindow& views) {
    // The handler is set up before the dialog is opened below, so that it is in place when the
    // dialog appears.
    WhenShown<Dialog>(resource, [=](Dialog& dialog) {
      // The new PIN is passed twice, once for the field itself and once for its repetition.
      EnterPins(dialog, pin, newPin, newPin);
      // Decided at compile time, so the other dialog classes need no TokenNameField.
      if constexpr (std::is_same_v<Dialog, wxInitTokenDlg>) dialog.TokenNameField()->SetValue("Fresh");
      Press(dialog, wxID_OK);
    });
    (views.Panel().*open)();
  };
}

// After the dialog: the user is logged in and the user PIN is `pin` now.
std::function<void(SoftHsmWindow&)> UserPinIs(const char* pin) {
  return [=](SoftHsmWindow& views) {
    EXPECT_TRUE(views.Record(views.AliceSlot()).IsLoggedIn());
    // A login while the user is still logged in would be answered with CKR_USER_ALREADY_LOGGED_IN
    // and say nothing about the PIN.
    views.Record(views.AliceSlot()).Logout();
    // With a changed PIN the old one must be refused as well: for "24680", "1234" gives
    // CKR_PIN_INCORRECT and then "24680" gives CKR_OK. When the PIN is unchanged, that check would
    // contradict the one below.
    if (std::string(pin) != kUserPin) {
      EXPECT_EQ(views.LoginUser(kUserPin), CKR_PIN_INCORRECT);
    }
    EXPECT_EQ(views.LoginUser(pin), CKR_OK);
  };
}

// Building the table touches neither the module nor the token; the functions in it run when their
// test does. ChangeUserPin, for example, enters 1234 and twice 24680, expects one message, and
// then tries both PINs.
const AdminCase kAdminCases[] = {
    {"WrongPinThenTheRightOne",
     [](SoftHsmWindow& views) {
       WhenShown<wxLoginDlg>("ID_DIALOG_LOGIN", [](wxLoginDlg& dialog) {
         dialog.PinField()->SetValue(kWrongPin);
         Press(dialog, wxID_OK);
         // The wrong PIN must leave the same dialog open with an emptied field; the second attempt
         // goes into that field and closes it.
         EXPECT_TRUE(dialog.IsModal());
         EXPECT_TRUE(dialog.PinField()->IsEmpty());
         dialog.PinField()->SetValue(kUserPin);
         Press(dialog, wxID_OK);
         EXPECT_FALSE(dialog.IsModal());
       });
       views.Panel().OnLogin();
     },
     {"Wrong PIN."},
     [](SoftHsmWindow& views) {
       EXPECT_FALSE(views.LoginEnabled());
       wxTreeItemIdValue cookie;
       // The first child of the slot's item. After the login the selection has moved there by
       // itself, and the right pane has followed to the data management panel.
       const wxTreeItemId data = views.Tree().GetFirstChild(views.Tree().FindSlotItem(views.AliceSlot()), cookie);
       EXPECT_EQ(views.Tree().GetSelection(), data);
       EXPECT_EQ(views.RightPane(), views.Tree().DataMgrPanel());
       UserPinIs(kUserPin)(views);
     }},
    {"ChangeUserPin",
     EnterPinsIn<wxChangeUserPinDlg>("ID_DIALOG_CHANGEUSERPIN", &wxTokenInfoPanel::OnChangeUserPin, kUserPin, "24680"),
     {"Change User PIN successfully!"},
     UserPinIs("24680")},
    {"ChangeSoPin",
     EnterPinsIn<wxChangeSOPinDlg>("ID_DIALOG_CHANGESOPIN", &wxTokenInfoPanel::OnChangeSOPin, kSoPin, "11223344"),
     {"Change SO PIN successfully!"},
     [](SoftHsmWindow& views) {
       // The old SO PIN is tried first and must fail, then the new one must work. SoLogin leaves
       // nobody logged in, so the two calls do not disturb each other.
       EXPECT_EQ(views.SoLogin(kSoPin), CKR_PIN_INCORRECT);
       EXPECT_EQ(views.SoLogin("11223344"), CKR_OK);
     }},
    // SoftHSM counts no wrong PINs, so its user PIN is never blocked; unblocking sets a new
    // one all the same.
    {"UnlockSetsANewUserPin",
     EnterPinsIn<wxUnlockTokenDlg>("ID_DIALOG_UNLOCKTOKEN", &wxTokenInfoPanel::OnUnlockToken, kSoPin, "4321"),
     {"Unlock token successfully!"},
     UserPinIs("4321")},
    {"InitialiseTheToken",
     EnterPinsIn<wxInitTokenDlg>("ID_DIALOG_INITTOKEN", &wxTokenInfoPanel::OnInitToken, kSoPin, "4321"),
     {"Inistialize token successfully!"},
     [](SoftHsmWindow& views) {
       // The name typed into the dialog replaces "Alice" in the panel. The slot is still found,
       // because AliceSlot() does not look at the label again.
       EXPECT_EQ(views.Panel().TokenList()->GetItemText(0, 1), "Fresh");
       UserPinIs("4321")(views);
     }},
};

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(SoftHsm, SoftHsmAdministration, testing::ValuesIn(kAdminCases),
                         [](const testing::TestParamInfo<AdminCase>& info) { return std::string(info.param.name); });

// The data management panel over SoftHSM, logged in.
class SoftHsmData : public SoftHsmWindow {
 protected:
  void SetUp() override {
    SoftHsmWindow::SetUp();
    // A skip or a failed ASSERT in the base SetUp does not stop this function, and without the
    // check it would go on to log in to a slot that may not exist.
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_EQ(LoginUser(kUserPin), CKR_OK);
    SelectDataManagement(AliceSlot());
  }
  wxDataMgrPanel& Data() { return *Tree().DataMgrPanel(); }
  void SelectObject(const wxTreeItemId& item) {
    Data().Tree()->SelectItem(item);
    gui::Pump();
  }
  // Counts from 0: index 2 takes the first child and steps on twice. With too few children the
  // loop stops early and the item returned is not Ok.
  wxTreeItemId Child(const wxTreeItemId& parent, size_t index) {
    wxTreeItemIdValue cookie;
    wxTreeItemId item = Data().Tree()->GetFirstChild(parent, cookie);
    for (size_t i = 0; i < index && item.IsOk(); ++i) item = Data().Tree()->GetNextChild(parent, cookie);
    return item;
  }
  // Computes the expected group name from the certificate file with the function under the
  // importer's headers, so the tests hold no copy of the label texts.
  static std::string Label(const char* certificate) {
    std::string label;
    EXPECT_EQ(MakeCertificateLabel(certfiles::CertificateDer(certificate), label), 0);
    return label;
  }
};

// The key templates leave out what the standard reserves to the token (CKA_LOCAL), which
// SoftHSM would refuse; the viewer leaves out our vendor attribute, which SoftHSM does not know.
TEST_F(SoftHsmData, APkcs12FileIsImportedAsOneGroupOfThreeViewedAndDeleted) {
  const ImportRun run = ClickImport(Data(), certfiles::Path("alice.p12"), "secret");
  EXPECT_TRUE(run.opened);
  EXPECT_FALSE(run.stayedOpen);
  EXPECT_TRUE(gui::TakeMessages().empty());
  std::vector<std::string> lines = TreeLines(Data());
  ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
  // SoftHSM lists the objects in an order of its own.
  std::sort(lines.begin() + 1, lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{Label("alice"), "  Certificate", "  PrivateKey", "  PublicKey"}));

  const wxTreeItemId group = Child(Data().Tree()->GetRootItem(), 0);
  // Finds an object by its text, since its position is not fixed, and opens a viewer on its entry.
  // A missing item is recorded as a failure and gives a null pointer, which the callers check with
  // ASSERT_NE before they use it.
  const auto view = [&](const char* item) {
    for (size_t i = 0; i < 3; ++i) {
      const wxTreeItemId child = Child(group, i);
      if (Data().Tree()->GetItemText(child) != item) continue;
      const auto* payload = static_cast<wxCertTreeItemData*>(Data().Tree()->GetItemData(child));
      EXPECT_NE(payload, nullptr);
      if (payload != nullptr) return std::make_unique<wxViewValueDlg>(AliceSlot(), frame, *payload->entry);
    }
    ADD_FAILURE() << "no item " << item;
    return std::unique_ptr<wxViewValueDlg>();
  };
  const auto names = [](const wxViewValueDlg& viewer) {
    std::vector<std::string> texts;
    for (long row = 0; row < viewer.FieldList()->GetItemCount(); ++row) {
      texts.push_back(viewer.FieldList()->GetItemText(row).utf8_string());
    }
    return texts;
  };
  const std::unique_ptr<wxViewValueDlg> certificate = view("Certificate");
  ASSERT_NE(certificate, nullptr);
  // Both the rows and their order are fixed here. Row 0 is the one ShowRowValue(0) opens below,
  // where the text must describe an RSA key.
  EXPECT_EQ(names(*certificate), (std::vector<std::string>{"PUBKIC KEY", "CKA_VALUE", "CKA_SERIAL_NUMBER", "CKA_ISSUER",
                                                           "CKA_ID", "CKA_SUBJECT", "CKA_CERTIFICATE_TYPE", "CKA_LABEL",
                                                           "CKA_MODIFIABLE", "CKA_PRIVATE", "CKA_TOKEN", "CKA_CLASS"}));
  certificate->ShowRowValue(0);
  EXPECT_NE(certificate->ValueBox()->GetValue().Find("|  RSA ("), wxNOT_FOUND) << certificate->ValueBox()->GetValue();

  // Every attribute of the private key's list is one SoftHSM knows and shows, the secret
  // numbers are not on the list at all.
  const std::unique_ptr<wxViewValueDlg> privateKey = view("PrivateKey");
  ASSERT_NE(privateKey, nullptr);
  const std::vector<std::string> keyRows = names(*privateKey);
  EXPECT_EQ(keyRows.size(), 20u) << testing::PrintToString(keyRows);
  const long sensitive = privateKey->FieldList()->FindItem(-1, "CKA_SENSITIVE");
  // FindItem gives -1 for a missing row, so this has to hold before the row's value is read.
  ASSERT_NE(sensitive, -1);
  const wxString shown = privateKey->FieldList()->GetItemText(sensitive, 1);
  EXPECT_TRUE(shown == "TRUE" || shown == "FALSE") << shown;
  EXPECT_EQ(privateKey->FieldList()->GetItemText(privateKey->FieldList()->FindItem(-1, "CKA_LOCAL"), 1), "FALSE")
      << "SoftHSM says itself that it did not make the key";
  const std::unique_ptr<wxViewValueDlg> publicKey = view("PublicKey");
  ASSERT_NE(publicKey, nullptr);
  EXPECT_EQ(publicKey->FieldList()->GetItemCount(), 17);

  // With the group selected, one deletion removes the certificate and both keys, and the tree ends
  // up empty.
  SelectObject(group);
  MessageAnswers answers(wxYES);
  Data().OnDelete();
  EXPECT_EQ(answers.Texts(), (std::vector<wxString>{"Are you sure to delete it?", "Delete data successfully!"}));
  EXPECT_TRUE(TreeLines(Data()).empty()) << testing::PrintToString(TreeLines(Data()));
}

TEST_F(SoftHsmData, APkcs7BundleIsShownViewedExportedAndDeleted) {
  ASSERT_TRUE(TreeLines(Data()).empty());
  const ImportRun run = ClickImport(Data(), certfiles::Path("bundle.p7b"), nullptr);
  EXPECT_TRUE(run.opened);
  EXPECT_FALSE(run.stayedOpen);
  EXPECT_TRUE(gui::TakeMessages().empty());
  const std::vector<std::string> lines = TreeLines(Data());
  ASSERT_EQ(lines.size(), 6u) << testing::PrintToString(lines);
  // Three groups of one certificate each make six lines, with the group names at 0, 2 and 4. Their
  // order is the module's, so both lists are sorted before they are compared.
  std::vector<std::string> groups{lines[0], lines[2], lines[4]};
  std::sort(groups.begin(), groups.end());
  std::vector<std::string> expected{Label("alice"), Label("bob"), Label("ca")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(groups, expected);
  EXPECT_EQ(lines[1], "  Certificate");

  // The first group may be any of the three certificates; the checks below hold for each of them.
  const wxTreeItemId certificate = Child(Child(Data().Tree()->GetRootItem(), 0), 0);
  SelectObject(certificate);
  const auto* payload = static_cast<wxCertTreeItemData*>(Data().Tree()->GetItemData(certificate));
  ASSERT_NE(payload, nullptr);
  wxViewValueDlg viewer(AliceSlot(), frame, *payload->entry);
  EXPECT_EQ(viewer.FieldList()->GetItemCount(), 12) << "every row but our vendor attribute's";
  EXPECT_EQ(viewer.FieldList()->FindItem(-1, "CKA_CONTAINER_NAME"), -1);

  ASSERT_TRUE(Data().ExportButton()->IsEnabled());
  TempDir folder;
  {
    // The block ends this set of answers before the one for the deletion is made.
    MessageAnswers answers(wxOK);
    Data().ExportSelectedTo(folder.File("exported.cer"));
    EXPECT_EQ(answers.Texts(), (std::vector<wxString>{"Export certificate successfully!"}));
  }
  EXPECT_FALSE(folder.Read("exported.cer").empty());

  SelectObject(Child(Data().Tree()->GetRootItem(), 0));
  MessageAnswers answers(wxYES);
  Data().OnDelete();
  EXPECT_EQ(answers.Texts(), (std::vector<wxString>{"Are you sure to delete it?", "Delete data successfully!"}));
  // One group line and its certificate line are gone: 6 - 2 = 4.
  EXPECT_EQ(TreeLines(Data()).size(), 4u);
}

}  // namespace
