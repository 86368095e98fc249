// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include "data/view_value_dlg.h"
#include "dialogs/message_box.h"
#include "support/allocation_count.h"
#include "support/data_panel_driver.h"
#include "support/gui_app.h"
#include "support/manager_window.h"
#include "support/test_certificates.h"
#include "support/token_objects.h"

namespace {

using drive::MessageAnswers;
using standin::kSecondTokenSlot;
using testcert::NameEntry;

// Tests the data management panel against objects placed on the simulated second token: how they
// are grouped in the tree, which buttons a selection enables, and what delete, export, import and
// the value viewer do. Tests usually log in, put objects, call ShowObjects to fill the tree, then
// act on an item and compare the tree's lines, the token's objects and the recorded message boxes.
// Objects put after a fill appear only once the tree is filled again. Derived fixtures add many
// groups, a selected certificate for export, or helpers for reading the viewer.
NameEntry Name(int nid, const std::string& text) { return {nid, V_ASN1_UTF8STRING, text}; }

const X509* AliceCertificate() {
  // Built on first use and kept for the whole process, so the raw pointer stays valid across tests
  // and each call yields the same certificate. Comparisons with its DER bytes rely on that.
  static const auto certificate = testcert::MakeCertificate(
      {Name(NID_commonName, "Alice")}, {Name(NID_organizationName, "Example CA")}, testcert::Rsa2048Key(), 1);
  return certificate.get();
}

const X509* CarolCertificate() {
  static const auto certificate = testcert::MakeCertificate(
      {Name(NID_commonName, "Carol")}, {Name(NID_organizationName, "Other CA")}, testcert::EcKey(), 2);
  return certificate.get();
}

// Opens the window but does not log in, so each test decides whether private objects are visible.
// The accessors look the panel and tree up on each call instead of storing pointers to them.
class DataPanel : public ManagerWindow {
 protected:
  void SetUp() override {
    ManagerWindow::SetUp();
    if (HasFatalFailure()) return;
    OpenWindow();
  }

  SlotRecord& Token() { return Record(kSecondTokenSlot); }
  wxDataMgrPanel& Panel() { return *Tree().dataMgrPanel; }
  wxTreeCtrl& Objects() { return *Panel().Tree(); }

  void LogIn() { ASSERT_EQ(LoginUser(kSecondTokenSlot), CKR_OK); }
  // Shows the data management panel of the second token, filled afresh.
  void ShowObjects() {
    SelectDataManagement(kSecondTokenSlot);
    ASSERT_EQ(RightPane(), &Panel());
  }

  std::vector<wxTreeItemId> Children(const wxTreeItemId& parent) {
    std::vector<wxTreeItemId> items;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = Objects().GetFirstChild(parent, cookie); child.IsOk();
         child = Objects().GetNextChild(parent, cookie)) {
      items.push_back(child);
    }
    return items;
  }
  std::vector<wxTreeItemId> Groups() {
    const wxTreeItemId root = Objects().GetRootItem();
    return root.IsOk() ? Children(root) : std::vector<wxTreeItemId>{};
  }

  // The tree as lines "text [image]", objects indented under their group.
  std::vector<std::string> Shape() {
    std::vector<std::string> lines;
    // Adds the image index to the text, for example "  PrivateKey [3]" for an object. wxWidgets
    // reports -1 for an item without an image, hence "Bob [-1]" for a group that holds no
    // certificate.
    auto line = [this](const wxTreeItemId& item, const char* indent) {
      return indent + Objects().GetItemText(item).utf8_string() + " [" + std::to_string(Objects().GetItemImage(item)) +
             "]";
    };
    for (const wxTreeItemId& group : Groups()) {
      lines.push_back(line(group, ""));
      for (const wxTreeItemId& item : Children(group)) lines.push_back(line(item, "  "));
    }
    return lines;
  }

  // The object item `index` of group `group`.
  wxTreeItemId Item(std::size_t group, std::size_t index) { return Children(Groups().at(group)).at(index); }
  // Pumping lets pending events run, so the button states are up to date when the test looks at
  // them.
  void SelectObject(const wxTreeItemId& item) {
    Objects().SelectItem(item);
    gui::Pump();
  }
  // Only for object items, since the cast is unchecked. The reference points at data reached
  // through the tree item, so it should be used before the tree is filled again or the item
  // deleted.
  const ObjectEntry& EntryOf(const wxTreeItemId& item) {
    return *static_cast<wxCertTreeItemData*>(Objects().GetItemData(item))->entry;
  }

  // A PKCS#12-style group: certificate, private key, public key.
  void PutAliceKeyPair() {
    // The shared ID is what puts the three objects in one group. The certificate goes first, so
    // the items are 0 certificate, 1 private key and 2 public key, the indexes the tests below
    // use.
    testobjects::PutCertificate(Token(), AliceCertificate(), "alice-id");
    testobjects::PutKeyPair(Token(), testcert::Rsa2048Key(), "alice-id");
  }
};

// Made of the subject's common name and the issuer's organization name, as set in
// AliceCertificate.
const std::string kAliceLabel = "Alice's Example CA ID";

TEST_F(DataPanel, EmptyTokenShowsNoItemsAndKeepsDeleteDisabledWhenLoggedIn) {
  LogIn();
  ShowObjects();
  EXPECT_TRUE(Groups().empty());
  EXPECT_FALSE(Panel().DeleteButton()->IsEnabled());
  EXPECT_FALSE(Panel().ExportButton()->IsEnabled());
  EXPECT_FALSE(Panel().ViewButton()->IsEnabled());
  EXPECT_TRUE(Panel().CertificateValues().empty());
}

// One token content and the tree it must produce. The put function runs after login and before the
// tree is filled, so its order of calls is the enumeration order the shape depends on.
struct ShapeCase {
  const char* name;
  std::function<void(SlotRecord&)> put;
  std::vector<std::string> shape;
};

class TreeShape : public DataPanel, public testing::WithParamInterface<ShapeCase> {};

TEST_P(TreeShape, GroupsTextsIconsAndOrder) {
  LogIn();
  GetParam().put(Token());
  ShowObjects();
  EXPECT_EQ(Shape(), GetParam().shape);
  // Nothing has been selected by the test at this point: being logged in with at least one object
  // is enough to enable Delete.
  EXPECT_TRUE(Panel().DeleteButton()->IsEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Contents, TreeShape,
    testing::Values(ShapeCase{"KeyPairWithoutCertificate",
                              [](SlotRecord& token) {
                                testobjects::PutKeyPair(token, testcert::Rsa2048Key(), "lonely");
                              },
                              {"Bob [-1]", "  PrivateKey [3]", "  PublicKey [2]"}},
                    ShapeCase{"DataObjectsShareOneGroup",
                              [](SlotRecord& token) {
                                // Data objects fall into one common group, even though these two
                                // have different names.
                                testobjects::PutData(token, "first");
                                testobjects::PutData(token, "second");
                              },
                              {"Bob [-1]", "  Data [-1]", "  Data [-1]"}},
                    ShapeCase{"TwoCertificatesWithOneIdNamedAfterTheFirst",
                              [](SlotRecord& token) {
                                // Carol's certificate is put first and so names the group; Alice's
                                // joins it through the shared ID without changing the text.
                                testobjects::PutCertificate(token, CarolCertificate(), "shared");
                                testobjects::PutCertificate(token, AliceCertificate(), "shared");
                              },
                              {"Carol's Other CA ID [0]", "  Certificate [1]", "  Certificate [1]"}},
                    ShapeCase{"Pkcs12StyleGroupInEnumerationOrder",
                              [](SlotRecord& token) {
                                testobjects::PutCertificate(token, AliceCertificate(), "alice-id");
                                testobjects::PutKeyPair(token, testcert::Rsa2048Key(), "alice-id");
                              },
                              {kAliceLabel + " [0]", "  Certificate [1]", "  PrivateKey [3]", "  PublicKey [2]"}},
                    ShapeCase{"CertificateGroupsComeBeforeOtherGroups",
                              [](SlotRecord& token) {
                                // The data object is created first yet listed last, because groups
                                // with a certificate are moved to the front.
                                testobjects::PutData(token, "notes");
                                testobjects::PutCertificate(token, AliceCertificate(), "alice-id");
                              },
                              {kAliceLabel + " [0]", "  Certificate [1]", "Bob [-1]", "  Data [-1]"}}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// The second token with `kGroups` public keys and as many private keys, each with an ID
// of its own, so that a login doubles the groups a fill makes.
class ManyGroups : public DataPanel {
 protected:
  static constexpr int kGroups = 400;

  // Writes 400 public and 400 private keys into the scenario text, each with its own CKA_ID. For
  // group 7 the public key's ID is the text "027" and the private key's "037", written as 303237
  // and 303337. The prefix keeps the two apart, so a key pair does not merge into one group.
  // Public keys are marked non-private and show without a login; the private ones need it.
  void ResetModule() override {
    standin::Reset();
    std::string text = standin::Scenario();
    for (int group = 0; group < kGroups; ++group) {
      for (const CK_OBJECT_CLASS kind : {CKO_PUBLIC_KEY, CKO_PRIVATE_KEY}) {
        const bool isPrivate = kind == CKO_PRIVATE_KEY;
        text += "[object 4]\n0x00000000 = " + standin::UlongValue(kind) + "\n0x00000001 = 01\n" +
                "0x00000002 = " + (isPrivate ? "01" : "00") + "\n0x00000003 = 6b6579\n" +  // label "key"
                "0x00000102 = " + Hex((isPrivate ? "03" : "02") + std::to_string(group)) + "\n";
      }
    }
    ASSERT_EQ(p11sim_load_scenario_text(text.c_str()), CKR_OK);
  }
  // The hexadecimal bytes of a text: IDs without zero bytes, which would end the group key.
  static std::string Hex(const std::string& text) {
    std::string hex;
    for (const unsigned char c : text) {
      // Two hexadecimal digits and the terminating zero.
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02x", c);
      hex += digits;
    }
    return hex;
  }
};

// A fill's work grows with the objects, whatever the number of groups: twice the groups
// take about twice the allocations, where copying the slot's state for every new group
// took four times as many.
TEST_F(ManyGroups, FillWorkGrowsLinearlyWithTheGroups) {
  // The counter lives only for one fill, and its value is read before it goes out of scope, so the
  // login between the two measurements is not counted.
  auto fillAllocations = [this] {
    AllocationCount allocations;
    EXPECT_TRUE(Panel().FillObjectTree(kSecondTokenSlot));
    return allocations.Calls();
  };
  // The first measurement is taken logged out and sees the 400 public keys; after LogIn the same
  // call sees 800 groups. Group counts are asserted alongside, so the ratio cannot come from a
  // fill that missed objects.
  ShowObjects();
  const std::size_t few = fillAllocations();
  ASSERT_EQ(Groups().size(), static_cast<std::size_t>(kGroups));
  LogIn();
  const std::size_t many = fillAllocations();
  ASSERT_EQ(Groups().size(), static_cast<std::size_t>(2 * kGroups));
  // Three lies between the factor of about two for linear work and four for quadratic work,
  // leaving room for fixed costs on either side.
  EXPECT_LT(many, 3 * few);
  EXPECT_EQ(Objects().GetItemText(Groups().back()), "Bob");
}

TEST_F(DataPanel, PrivateObjectsAppearOnlyWhileLoggedIn) {
  LogIn();
  testobjects::PutData(Token(), "public");
  // The last argument marks the object private, so it disappears from view with the login.
  testobjects::PutData(Token(), "secret", true);
  ShowObjects();
  EXPECT_EQ(Shape(), (std::vector<std::string>{"Bob [-1]", "  Data [-1]", "  Data [-1]"}));
  Token().Logout();
  // Logging out through the record does not redraw the tree; the explicit fill does, and it also
  // has to disable Delete although a public object is still listed.
  ASSERT_TRUE(Panel().FillObjectTree(kSecondTokenSlot));
  EXPECT_EQ(Shape(), (std::vector<std::string>{"Bob [-1]", "  Data [-1]"}));
  EXPECT_FALSE(Panel().DeleteButton()->IsEnabled());
}

TEST_F(DataPanel, CertificateValueListHoldsEveryCertificateInEnumerationOrder) {
  LogIn();
  testobjects::PutCertificate(Token(), CarolCertificate(), "shared");
  PutAliceKeyPair();
  ShowObjects();
  // Compares full DER values in the order the certificates were put; keys contribute nothing to
  // the list.
  EXPECT_EQ(Panel().CertificateValues(),
            (std::vector<certValue>{testcert::DerOf(CarolCertificate()), testcert::DerOf(AliceCertificate())}));
}

TEST_F(DataPanel, SelectionEnablesExportOnlyForCertificatesAndDeleteOnlyWhenLoggedIn) {
  LogIn();
  PutAliceKeyPair();
  ShowObjects();
  SelectObject(Item(0, 0));
  EXPECT_TRUE(Panel().ExportButton()->IsEnabled());
  EXPECT_TRUE(Panel().ViewButton()->IsEnabled());
  EXPECT_TRUE(Panel().DeleteButton()->IsEnabled());
  SelectObject(Item(0, 1));
  EXPECT_FALSE(Panel().ExportButton()->IsEnabled());
  EXPECT_TRUE(Panel().ViewButton()->IsEnabled());
  // A group row is neither exportable nor viewable, but it can be deleted as a whole, so Delete
  // stays enabled.
  SelectObject(Groups().at(0));
  EXPECT_FALSE(Panel().ExportButton()->IsEnabled());
  EXPECT_FALSE(Panel().ViewButton()->IsEnabled());
  EXPECT_TRUE(Panel().DeleteButton()->IsEnabled());
}

TEST_F(DataPanel, DeletingTheLastObjectOfAGroupRemovesTheGroup) {
  LogIn();
  testobjects::PutData(Token(), "only");
  PutAliceKeyPair();
  ShowObjects();
  // Answers each message box with Yes and records its text. It has to exist before OnDelete, which
  // asks for confirmation first.
  MessageAnswers answers(wxYES);
  // The data object was put first, but the certificate group is sorted ahead of it, so it is found
  // in group 1.
  SelectObject(Item(1, 0));
  Panel().OnDelete();
  EXPECT_EQ(Shape(), (std::vector<std::string>{kAliceLabel + " [0]", "  Certificate [1]", "  PrivateKey [3]",
                                               "  PublicKey [2]"}));
  EXPECT_EQ(answers.Texts(), (std::vector<wxString>{"Are you sure to delete it?", "Delete data successfully!"}));
  EXPECT_EQ(answers.shown.at(1).caption, "Keyvane PKI Manager(Admin)");
  // Four objects were put and one destroyed. Checking the token as well as the tree shows that the
  // object is really gone and not just its row.
  EXPECT_EQ(testobjects::VisibleObjects(Token()).size(), 3u);
  EXPECT_EQ(Objects().GetSelection(), Groups().at(0));
}

TEST_F(DataPanel, DeletingAGroupDestroysAllItsObjects) {
  LogIn();
  PutAliceKeyPair();
  testobjects::PutData(Token(), "stays");
  ShowObjects();
  MessageAnswers answers(wxYES);
  SelectObject(Groups().at(0));
  Panel().OnDelete();
  EXPECT_EQ(Shape(), (std::vector<std::string>{"Bob [-1]", "  Data [-1]"}));
  EXPECT_EQ(testobjects::VisibleObjects(Token()).size(), 1u);
  EXPECT_TRUE(Panel().CertificateValues().empty());
  EXPECT_EQ(answers.Texts().back(), "Delete data successfully!");
}

TEST_F(DataPanel, RefusedSingleDeleteReportsAndLeavesTheTree) {
  LogIn();
  PutAliceKeyPair();
  ShowObjects();
  const auto before = Shape();
  MessageAnswers answers(wxYES);
  SelectObject(Item(0, 1));
  // Armed right before the delete, so the refusal hits the panel's own call to destroy the private
  // key.
  ASSERT_EQ(p11sim_fail_function("C_DestroyObject", CKR_FUNCTION_FAILED, 1), CKR_OK);
  Panel().OnDelete();
  EXPECT_EQ(Shape(), before);
  EXPECT_EQ(answers.Texts(), (std::vector<wxString>{"Are you sure to delete it?", "Deleted date failed!"}));
  EXPECT_EQ(testobjects::VisibleObjects(Token()).size(), 3u);
  // A refused delete leaves the button disabled although the tree is unchanged, unlike answering
  // No, which enables it again.
  EXPECT_FALSE(Panel().DeleteButton()->IsEnabled());
}

TEST_F(DataPanel, RefusedGroupMemberStopsWithEarlierItemsGone) {
  LogIn();
  PutAliceKeyPair();
  ShowObjects();
  // The private key disappears behind the panel's back, so destroying it is refused.
  CK_SESSION_HANDLE other = 0;
  CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
  ASSERT_EQ(p11->C_OpenSession(kSecondTokenSlot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &other),
            CKR_OK);
  // PKCS #11 shares the login state among an application's sessions on a token, so this second
  // session may destroy the private key without a login of its own. The panel's entry now holds a
  // stale handle.
  ASSERT_EQ(p11->C_DestroyObject(other, EntryOf(Item(0, 1)).objectHandle), CKR_OK);
  p11->C_CloseSession(other);

  MessageAnswers answers(wxYES);
  SelectObject(Groups().at(0));
  Panel().OnDelete();
  // The group is worked through in order: the certificate is destroyed, the private key is
  // refused, and the public key is never tried. The tree therefore still lists the stale private
  // key, while the token holds only the public key.
  EXPECT_EQ(Shape(), (std::vector<std::string>{kAliceLabel + " [0]", "  PrivateKey [3]", "  PublicKey [2]"}));
  // Only the confirmation was shown: neither a success nor a failure message follows when a group
  // delete stops halfway.
  EXPECT_EQ(answers.Texts(), (std::vector<wxString>{"Are you sure to delete it?"}));
  EXPECT_EQ(testobjects::VisibleObjects(Token()).size(), 1u);  // the public key
  EXPECT_TRUE(Panel().CertificateValues().empty());            // the certificate is gone from the token
}

TEST_F(DataPanel, CertificateValueListLosesOnlyDestroyedCertificates) {
  LogIn();
  PutAliceKeyPair();
  ShowObjects();
  MessageAnswers answers(wxYES);
  SelectObject(Item(0, 1));  // the private key
  Panel().OnDelete();
  // Destroying a key must not touch the certificate values, even though the key belongs to the
  // same group.
  EXPECT_EQ(Panel().CertificateValues(), std::vector<certValue>{testcert::DerOf(AliceCertificate())});
  SelectObject(Item(0, 0));  // the certificate
  Panel().OnDelete();
  EXPECT_TRUE(Panel().CertificateValues().empty());
  // The group keeps the name and icon it got from the certificate after that certificate is gone,
  // because a delete removes rows and does not rebuild the tree.
  EXPECT_EQ(Shape(), (std::vector<std::string>{kAliceLabel + " [0]", "  PublicKey [2]"}));
}

TEST_F(DataPanel, AnsweringNoKeepsEverythingAndReenablesDelete) {
  LogIn();
  PutAliceKeyPair();
  ShowObjects();
  const auto before = Shape();
  MessageAnswers answers(wxNO);
  SelectObject(Groups().at(0));
  Panel().OnDelete();
  EXPECT_EQ(Shape(), before);
  EXPECT_EQ(answers.Texts(), (std::vector<wxString>{"Are you sure to delete it?"}));
  EXPECT_EQ(testobjects::VisibleObjects(Token()).size(), 3u);
  EXPECT_TRUE(Panel().DeleteButton()->IsEnabled());
}

TEST_F(DataPanel, DeleteAfterTheLoginEndedReportsTheTimeout) {
  LogIn();
  testobjects::PutData(Token(), "notes");
  ShowObjects();
  SelectObject(Item(0, 0));
  // Ends the login inside the module instead of through the slot record. The flush and the pump
  // after it are both needed before the panel can learn of it.
  ASSERT_EQ(p11sim_command("logout 4", nullptr, 0), CKR_OK);
  p11sim_flush_events();
  gui::Pump();  // the module's event reaches the token panel
  MessageAnswers answers(wxYES);
  Panel().OnDelete();
  // The login is checked before the question, so no confirmation appears and the prepared Yes is
  // never used.
  EXPECT_EQ(answers.Texts(), (std::vector<wxString>{"Logon is timeout!"}));
  EXPECT_FALSE(Panel().DeleteButton()->IsEnabled());
  EXPECT_EQ(testobjects::VisibleObjects(Token()).size(), 1u);
}

// Starts with Alice's certificate selected and without a login: certificates are public objects,
// so exporting one does not need it. The target is a temporary folder that each test fills itself.
class Export : public DataPanel {
 protected:
  void SetUp() override {
    DataPanel::SetUp();
    if (HasFatalFailure()) return;
    PutAliceKeyPair();
    ShowObjects();
    SelectObject(Item(0, 0));
  }
  TempDir folder;
};

TEST_F(Export, WritesExactlyTheCertificateValue) {
  MessageAnswers answers(wxOK);
  Panel().ExportSelectedTo(folder.File("alice.cer"));
  const certValue der = testcert::DerOf(AliceCertificate());
  // Compares the file's whole content with the DER bytes, so any header, text encoding or line-end
  // conversion on the way to disk would show.
  EXPECT_EQ(folder.Read("alice.cer"), std::string(der.begin(), der.end()));
  EXPECT_EQ(answers.Texts(), (std::vector<wxString>{"Export certificate successfully!"}));
}

TEST_F(Export, KeepsANameWithoutExtension) {
  MessageAnswers answers(wxOK);
  Panel().ExportSelectedTo(folder.File("alice"));
  EXPECT_TRUE(std::filesystem::exists(folder.File("alice")));
  // The name must be used exactly as given; checking for the .cer variant rules out a silently
  // added extension.
  EXPECT_FALSE(std::filesystem::exists(folder.File("alice.cer")));
}

TEST_F(Export, UnwritableFolderReportsCreateFileFailed) {
  MessageAnswers answers(wxOK);
  // The subfolder "missing" is never created, so opening the file fails, and the error box must be
  // the only message.
  Panel().ExportSelectedTo(folder.File("missing/alice.cer"));
  EXPECT_EQ(answers.Texts(), (std::vector<wxString>{"Create file failed!"}));
}

TEST_F(DataPanel, ImportRunsTheDialogWithTheValuesAndRefillsAfterSuccess) {
  PutAliceKeyPair();  // not logged in: only the public objects are visible
  ShowObjects();
  EXPECT_FALSE(Panel().ImportButton()->IsEnabled());
  std::vector<certValue> handed;
  // Takes the place of the modal dialog. It creates a data object and returns 1 for success, so
  // the new row can appear only if the panel fills its tree again afterwards.
  Panel().SetImportDialogRunner([&](CK_SLOT_ID slot, wxWindow*, const std::vector<certValue>& values) {
    EXPECT_EQ(slot, kSecondTokenSlot);
    handed = values;
    testobjects::PutData(Token(), "imported");
    return 1;
  });
  LogIn();
  // Logging in through the helper is followed by an explicit update, after which the Import button
  // must change from disabled to enabled.
  Panel().UpdateLoginState(kSecondTokenSlot);
  EXPECT_TRUE(Panel().ImportButton()->IsEnabled());
  Panel().OnImport();
  EXPECT_EQ(handed, std::vector<certValue>{testcert::DerOf(AliceCertificate())});
  EXPECT_EQ(Shape().back(), "  Data [-1]");
}

TEST_F(DataPanel, ImportWhenTheLoginEndedReportsTheTimeout) {
  LogIn();
  ShowObjects();
  bool ran = false;
  // The comma expression sets ran and then returns 1, so a runner called by mistake would be
  // noticed.
  Panel().SetImportDialogRunner([&](CK_SLOT_ID, wxWindow*, const std::vector<certValue>&) { return ran = true, 1; });
  // The panel is not told of this logout, so OnImport has to check the login itself, report the
  // timeout and disable the button.
  Token().Logout();
  MessageAnswers answers(wxOK);
  Panel().OnImport();
  EXPECT_FALSE(ran);
  EXPECT_EQ(answers.Texts(), (std::vector<wxString>{"Logon is timeout!"}));
  EXPECT_FALSE(Panel().ImportButton()->IsEnabled());
}

// The viewer on the objects of the panel.
class Viewer : public DataPanel {
 protected:
  // Builds the dialog without showing it, so no modal loop runs and the test can read its controls
  // directly. The entry may come from the tree or be made by hand.
  std::unique_ptr<wxViewValueDlg> View(const ObjectEntry& entry) {
    return std::make_unique<wxViewValueDlg>(kSecondTokenSlot, frame, entry);
  }
  static std::vector<std::string> Column(const wxListCtrl& list, int column) {
    std::vector<std::string> texts;
    for (long row = 0; row < list.GetItemCount(); ++row) texts.push_back(list.GetItemText(row, column).utf8_string());
    return texts;
  }
  static long RowNamed(wxListCtrl& list, const char* name) { return list.FindItem(-1, name); }
  // Shows the value of the row with that name and returns the text of the value box. Carriage
  // returns are removed so that expected texts can be written with plain newlines.
  static std::string Dump(wxViewValueDlg& dialog, const char* name) {
    dialog.ShowRowValue(RowNamed(*dialog.FieldList(), name));
    std::string text = dialog.ValueBox()->GetValue().utf8_string();
    std::erase(text, '\r');
    return text;
  }
};

TEST_F(Viewer, CertificateRowsInReverseOrderWithTheComputedKeyRow) {
  LogIn();
  PutAliceKeyPair();
  ShowObjects();
  auto dialog = View(EntryOf(Item(0, 0)));
  EXPECT_EQ(dialog->GetTitle(), "Certificate");
  // The attributes are listed from last to first, with CKA_CLASS at the bottom and the row
  // computed from the certificate's key on top.
  EXPECT_EQ(Column(*dialog->FieldList(), 0),
            (std::vector<std::string>{"PUBKIC KEY", "CKA_CONTAINER_NAME", "CKA_VALUE", "CKA_SERIAL_NUMBER",
                                      "CKA_ISSUER", "CKA_ID", "CKA_SUBJECT", "CKA_CERTIFICATE_TYPE", "CKA_LABEL",
                                      "CKA_MODIFIABLE", "CKA_PRIVATE", "CKA_TOKEN", "CKA_CLASS"}));
  // Only the boolean attributes show a value in the second column; the others leave it empty and
  // are read through the dump.
  EXPECT_EQ(Column(*dialog->FieldList(), 1),
            (std::vector<std::string>{"", "", "", "", "", "", "", "", "", "TRUE", "FALSE", "TRUE", ""}));
  // The hexadecimal part is always 48 characters wide, three for each of 16 bytes. This text has
  // 15 bytes, so 45 characters are followed by 3 spaces before the separator.
  EXPECT_EQ(Dump(*dialog, "PUBKIC KEY"),
            "52 53 41 20 28 32 30 34 38 20 62 69 74 73 29 " + std::string(3, ' ') + "  |  RSA (2048 bits)\n");
  EXPECT_EQ(Dump(*dialog, "CKA_TOKEN"), "01" + std::string(46, ' ') + "  |  .\n");
  // A CK_ULONG in the machine's bytes: 4 on 32-bit x86, 8 on x86-64.
  std::string classBytes = "01 ";
  // The class value 1 is stored low byte first, so the other bytes are zero. With 8 bytes the text
  // is 24 characters long and 24 spaces fill it up to 48.
  for (std::size_t i = 1; i < sizeof(CK_ULONG); ++i) classBytes += "00 ";
  EXPECT_EQ(Dump(*dialog, "CKA_CLASS"), classBytes + std::string(48 - classBytes.size(), ' ') + "  |  " +
                                            std::string(sizeof(CK_ULONG), '.') + "\n");
  EXPECT_EQ(dialog->FieldList()->GetColumnCount(), 2);
}

TEST_F(Viewer, TwentyByteValueDumpsAsAFullAndAPaddedLine) {
  LogIn();
  testobjects::Create(Token(), p11sim::DataAttributes("twenty", "tests",
                                                      p11sim::Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
                                                                    'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T'},
                                                      false));
  ShowObjects();
  auto dialog = View(EntryOf(Item(0, 0)));
  EXPECT_EQ(dialog->GetTitle(), "Data");
  EXPECT_EQ(dialog->FieldList()->GetItemCount(), 7);
  // Twenty bytes split into a line of 16 and a line of 4. The second uses 12 characters and is
  // padded with 36 spaces, so the separators line up.
  EXPECT_EQ(Dump(*dialog, "CKA_VALUE"),
            "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50   |  ABCDEFGHIJKLMNOP\n"
            "51 52 53 54 " +
                std::string(36, ' ') + "  |  QRST\n");
}

TEST_F(Viewer, EcCertificateKeyIsUnknownAndKeysListTheirAttributes) {
  LogIn();
  testobjects::PutCertificate(Token(), CarolCertificate(), "carol");
  testobjects::PutKeyPair(Token(), testcert::Rsa2048Key(), "keys");
  ShowObjects();
  auto certificate = View(EntryOf(Item(0, 0)));
  // An elliptic curve key gives a fixed text in place of a size: 7 bytes take 21 characters, and
  // 27 spaces complete the 48.
  EXPECT_EQ(Dump(*certificate, "PUBKIC KEY"), "55 6E 4B 6E 6F 77 6E " + std::string(27, ' ') + "  |  UnKnown\n");
  // The key pair has an ID of its own and so forms group 1, after the certificate's group, with
  // the private key before the public key.
  auto privateKey = View(EntryOf(Item(1, 0)));
  EXPECT_EQ(privateKey->GetTitle(), "Private Key");
  EXPECT_EQ(privateKey->FieldList()->GetItemCount(), 20);
  auto publicKey = View(EntryOf(Item(1, 1)));
  EXPECT_EQ(publicKey->GetTitle(), "Public Key");
  EXPECT_EQ(publicKey->FieldList()->GetItemCount(), 17);
  EXPECT_EQ(publicKey->FieldList()->GetItemText(RowNamed(*publicKey->FieldList(), "CKA_VERIFY"), 1), "TRUE");
}

TEST_F(Viewer, ModuleRefusingOneAttributeLeavesTheListEmpty) {
  // A private key object the module stores without CKA_DERIVE.
  const std::string scenario = standin::Scenario() +
                               "[object 4]\n"
                               "0x00000000 = " +
                               standin::UlongValue(CKO_PRIVATE_KEY) +
                               "\n"                      // CKA_CLASS
                               "0x00000001 = 01\n"       // CKA_TOKEN
                               "0x00000002 = 00\n"       // CKA_PRIVATE false
                               "0x00000003 = 6b6579\n"   // CKA_LABEL
                               "0x00000102 = 6b6579\n";  // CKA_ID
  ASSERT_EQ(p11sim_load_scenario_text(scenario.c_str()), CKR_OK);
  // The scenario was replaced after the window opened, so a removal and an insertion make the slot
  // record pick up the new token content. No login is needed because the key is marked
  // non-private.
  Token().OnTokenRemoved();
  Token().OnTokenInserted();
  ShowObjects();
  auto dialog = View(EntryOf(Item(0, 0)));
  EXPECT_EQ(dialog->GetTitle(), "Private Key");
  // One attribute that cannot be read empties the whole list instead of leaving out a single row;
  // the title depends only on the class and is still set.
  EXPECT_EQ(dialog->FieldList()->GetItemCount(), 0);
}

TEST_F(Viewer, UnknownClassHasItsOwnTitleAndNoRows) {
  // The entry is made by hand with nothing but a class, which is enough here because a class the
  // viewer does not list produces no rows.
  ObjectEntry secretKey;
  secretKey.objectClass = CKO_SECRET_KEY;
  auto dialog = View(secretKey);
  EXPECT_EQ(dialog->GetTitle(), "Another Data");
  EXPECT_EQ(dialog->FieldList()->GetItemCount(), 0);
}

}  // namespace
