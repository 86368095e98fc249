// SPDX-License-Identifier: Apache-2.0
#include <wx/button.h>
#include <wx/listctrl.h>

#include "support/gui_app.h"
#include "support/manager_window.h"
#include "support/stand_in.h"
#include "views/slot_panels.h"
#include "views/token_info_panel.h"

namespace {

using Panels = ManagerWindow;

// Copies the list's text row by row, so that a test can compare a whole table at once and a
// failure prints every cell.
std::vector<std::vector<wxString>> Rows(wxListCtrl* list) {
  std::vector<std::vector<wxString>> rows;
  for (long row = 0; row < list->GetItemCount(); ++row) {
    std::vector<wxString> cells;
    for (int column = 0; column < list->GetColumnCount(); ++column) cells.push_back(list->GetItemText(row, column));
    rows.push_back(cells);
  }
  return rows;
}

std::vector<wxString> Headers(wxListCtrl* list) {
  std::vector<wxString> headers;
  for (int column = 0; column < list->GetColumnCount(); ++column) {
    wxListItem item;
    // GetColumn fills in just the fields named in the mask, so without this line the header text
    // would stay empty.
    item.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(column, item);
    headers.push_back(item.GetText());
  }
  return headers;
}

TEST_F(Panels, SlotListRowsWithAndWithoutEmptySlots) {
  OpenWindow();
  wxListCtrl* list = Tree().SlotsInfoPanel()->List();
  EXPECT_EQ(Headers(list), (std::vector<wxString>{"Description", "Card Status", "Manufacturer"}));
  using Row = std::vector<wxString>;
  // An unreadable token is worded differently here than in the tree: the status column has a full
  // sentence, the tree item "<Card not recognized>".
  EXPECT_EQ(Rows(list), (std::vector<Row>{
                            {"Tokra Reader One", "Token is inserted and ready to use", "Tokra Readers"},
                            {"Tokra Reader Two", "<Card not found>", "Tokra Readers"},
                            {"Tokra Reader Three", "Token is inserted but cannot be recognized", "Tokra Readers"},
                            {"Tokra Reader Four", "Token is inserted and ready to use", "Tokra Readers"},
                        }));
  // A nonzero argument leaves out slots without a token, here one of four. The list is refilled
  // and not appended to, or the count would be 7.
  Tree().SlotsInfoPanel()->FillSlotList(1);
  EXPECT_EQ(list->GetItemCount(), 3);
}

TEST_F(Panels, SlotInformationRowsAndUnknownSlot) {
  OpenWindow();
  Select(standin::kEmptySlot);
  wxListCtrl* list = Tree().SlotInfoPanel()->List();
  EXPECT_EQ(Headers(list), (std::vector<wxString>{"Field", "Value"}));
  using Row = std::vector<wxString>;
  // With no token in the reader the flags are 2 and 4, giving 0x00000006; the bit for a present
  // token, 1, is missing.
  const std::vector<Row> expected = {
      {"Description", "Tokra Reader Two"},
      {"Manufacturer", "Tokra Readers"},
      {"Flags", "[0x00000006] CKF_REMOVABLE_DEVICE | CKF_HW_SLOT"},
      {"Hardware Version", "1.05"},
      {"Firmware Version", "2.10"},
  };
  EXPECT_EQ(Rows(list), expected);
  // The false result tells the caller that the slot is unknown. The panel must find this out
  // before it clears the list, as the next check shows.
  EXPECT_FALSE(Tree().SlotInfoPanel()->FillSlotInfo(99));
  EXPECT_EQ(Rows(list), expected);  // an unknown slot leaves the rows alone
}

TEST_F(Panels, TokenInformationRows) {
  OpenWindow();
  Select(standin::kReadySlot);
  wxTokenInfoPanel* panel = Tree().TokenInfoPanel();
  EXPECT_EQ(Rows(panel->SlotList()).size(), 5u);
  EXPECT_EQ(Rows(panel->SlotList())[0][1], "Tokra Reader One");
  const auto rows = Rows(panel->TokenList());
  ASSERT_EQ(rows.size(), 16u);
  // The session limit and the clock are taken from the record instead of being written out, so the
  // test follows whatever the module reports for them.
  const SlotState state = Record(standin::kReadySlot).Snapshot();
  // Ten of the 16 rows are looked up by field name, so their order is not checked here.
  const std::vector<std::pair<const char*, wxString>> expected = {
      {"Token Name", "Alice Token"},
      {"Manufacturer", "Tokra Readers"},
      {"Model", "Tokra9000"},
      {"Serial number", "00000000000000A1"},
      {"Max session number", wxString::Format("%ld", static_cast<long>(state.maxSessionCount))},
      {"Max PIN Length", "16"},
      {"Min PIN Length", "4"},
      {"Hardware Version", "3.00"},
      {"Firmware Version", "4.12"},
      {"Token Timer", state.utcTime.empty() ? wxString("<No built-in timer>") : wxString(state.utcTime)},
  };
  for (const auto& [field, value] : expected) {
    // A structured binding cannot be captured directly by a lambda in C++17, hence the capture
    // that gives it a name of its own.
    auto row = std::find_if(rows.begin(), rows.end(), [&field = field](const auto& r) { return r[0] == field; });
    // Fatal, because the next line dereferences the iterator.
    ASSERT_NE(row, rows.end()) << field;
    EXPECT_EQ((*row)[1], value) << field;
  }
}

// The result follows the order of the names below: login, change user PIN, change token name,
// change SO PIN, unlock, initialise. The expected vectors in the tests rely on that order.
std::vector<bool> ButtonStates(wxTokenInfoPanel* panel) {
  std::vector<bool> states;
  for (const char* name : {"ID_BUTTON_LOGIN", "ID_BUTTON_CHANGEUSERPIN", "ID_BUTTON_CHANGETOKENNAME",
                           "ID_BUTTON_CHANGESOPIN", "ID_BUTTON_UNLOCKTOKEN", "ID_BUTTON_INITTOKEN"}) {
    states.push_back(panel->Button(name)->IsEnabled());
  }
  return states;
}

TEST_F(Panels, TokenButtonsFollowTokenAndLoginState) {
  OpenWindow();
  wxTokenInfoPanel* panel = Tree().TokenInfoPanel();
  Select(standin::kUnreadableSlot);
  EXPECT_EQ(Rows(panel->TokenList())[0][1], "<Card not recognized>");
  // An unreadable token can still be initialised, so just the last button is enabled.
  EXPECT_EQ(ButtonStates(panel), (std::vector<bool>{false, false, false, false, false, true}));

  Select(standin::kReadySlot);
  EXPECT_EQ(ButtonStates(panel), (std::vector<bool>(6, true)));

  ASSERT_EQ(LoginUser(standin::kReadySlot), CKR_OK);
  // The login went straight to the record, so the panel has to be refilled before its buttons can
  // follow. This call also sets the login mark on the tree item, which is checked below.
  panel->FillTokenInfo(standin::kReadySlot, true);
  EXPECT_EQ(ButtonStates(panel), (std::vector<bool>{false, true, true, true, true, true}));
  EXPECT_TRUE(Payload(Tree().FindSlotItem(standin::kReadySlot))->loggedIn);
  // As with the slot panel, an unknown slot is reported by a false result.
  EXPECT_FALSE(panel->FillTokenInfo(99, true));
}

TEST_F(Panels, MarkLoggedOutClearsTheMarksAndLogsOut) {
  // The login comes before the window so that the tree items start out marked as logged in and
  // there is something to clear.
  ASSERT_EQ(LoginUser(standin::kReadySlot), CKR_OK);
  OpenWindow();
  Select(standin::kReadySlot);
  wxTokenInfoPanel* panel = Tree().TokenInfoPanel();
  ASSERT_FALSE(panel->Button("ID_BUTTON_LOGIN")->IsEnabled());
  panel->MarkLoggedOut(standin::kReadySlot);
  const wxTreeItemId token = Tree().FindSlotItem(standin::kReadySlot);
  wxTreeItemIdValue cookie;
  EXPECT_FALSE(Payload(token)->loggedIn);
  // The data management child has its own payload with its own mark, so clearing the token item
  // alone would leave the two disagreeing.
  EXPECT_FALSE(Payload(Tree().GetFirstChild(token, cookie))->loggedIn);
  EXPECT_TRUE(panel->Button("ID_BUTTON_LOGIN")->IsEnabled());
  // The call does more than change the view: it also ends the login held by the record.
  EXPECT_FALSE(Record(standin::kReadySlot).IsLoggedIn());
}

}  // namespace
