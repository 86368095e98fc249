// SPDX-License-Identifier: Apache-2.0
#include <wx/listctrl.h>

#include "data/data_mgr_panel.h"
#include "support/gui_app.h"
#include "support/manager_window.h"
#include "support/stand_in.h"
#include "views/slot_panels.h"
#include "views/token_info_panel.h"
#include "views/tree_images.h"

namespace {

using SlotTree = ManagerWindow;

// Compares the freshly built tree with a table of one line per slot, in tree order. Each line
// gives the expected text, image, payload kind and whether a data management child exists, so the
// three token states (readable, absent, unreadable) are covered together.
TEST_F(SlotTree, ItemsImagesAndPayloadsForEachTokenState) {
  OpenWindow();
  const wxTreeItemId root = Tree().GetRootItem();
  EXPECT_EQ(Tree().GetItemText(root), "Slot list");
  EXPECT_EQ(Tree().GetItemImage(root), kEmptyReaderImage);
  // The root carries no payload. Code that takes an item from a lookup or from the selection has
  // to allow for null here.
  EXPECT_EQ(Payload(root), nullptr);
  EXPECT_TRUE(Tree().IsExpanded(root));

  const struct {
    CK_SLOT_ID slot;
    const char* label;
    int image;
    int kind;
    bool hasDataManagement;
  } expected[] = {
      {standin::kReadySlot, "Tokra Reader One [Alice Token]", kTokenReaderImage, kTokenItem, true},
      {standin::kEmptySlot, "Tokra Reader Two <Card not found>", kEmptyReaderImage, kEmptySlotItem, false},
      {standin::kUnreadableSlot, "Tokra Reader Three <Card not recognized>", kTokenReaderImage, kUnrecognisedTokenItem,
       false},
      {standin::kSecondTokenSlot, "Tokra Reader Four [Bob]", kTokenReaderImage, kTokenItem, true},
  };
  const std::vector<wxTreeItemId> items = SlotItems();
  // Fatal, because the loop indexes the table by the number of items.
  ASSERT_EQ(items.size(), std::size(expected));
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(expected[i].label);
    EXPECT_EQ(Tree().GetItemText(items[i]), expected[i].label);
    EXPECT_EQ(Tree().GetItemImage(items[i], wxTreeItemIcon_Normal), expected[i].image);
    // The selected image is set separately from the normal one, and both must match or the icon
    // would change on a click.
    EXPECT_EQ(Tree().GetItemImage(items[i], wxTreeItemIcon_Selected), expected[i].image);
    ASSERT_NE(Payload(items[i]), nullptr);
    EXPECT_EQ(Payload(items[i])->slotId, expected[i].slot);
    EXPECT_EQ(Payload(items[i])->kind, expected[i].kind);
    EXPECT_FALSE(Payload(items[i])->loggedIn);
    // The second argument limits the count to direct children.
    EXPECT_EQ(Tree().GetChildrenCount(items[i], false), expected[i].hasDataManagement ? 1u : 0u);
    // The remaining checks read the child item, which exists just for readable tokens.
    if (!expected[i].hasDataManagement) continue;
    wxTreeItemIdValue cookie;
    const wxTreeItemId child = Tree().GetFirstChild(items[i], cookie);
    EXPECT_EQ(Tree().GetItemText(child), "Data management");
    EXPECT_EQ(Tree().GetItemImage(child), kDocumentImage);
    ASSERT_NE(Payload(child), nullptr);
    EXPECT_EQ(Payload(child)->kind, kDataManagementItem);
    // The child repeats its parent's slot id, so a selection on it can be handled without going up
    // to the parent.
    EXPECT_EQ(Payload(child)->slotId, expected[i].slot);
  }
}

// No event is sent here. The mark must come from asking the record while the items are created,
// and for each slot separately.
TEST_F(SlotTree, LoggedInStateIsReadWhenBuilding) {
  ASSERT_EQ(LoginUser(standin::kReadySlot), CKR_OK);
  OpenWindow();
  EXPECT_TRUE(Payload(Tree().FindSlotItem(standin::kReadySlot))->loggedIn);
  EXPECT_FALSE(Payload(Tree().FindSlotItem(standin::kSecondTokenSlot))->loggedIn);
}

TEST_F(SlotTree, RightPaneFollowsTheSelection) {
  OpenWindow();
  // The selections run one after another in the same window, so each case also checks the change
  // away from the pane before it. Slot 0 comes last and stands for the root, which shows the slot
  // list. The panes are given as functions so that they are fetched after the selection was made.
  const struct {
    std::function<void()> select;
    std::function<wxWindow*()> pane;
    CK_SLOT_ID currentSlot;
  } cases[] = {
      {[&] { Select(standin::kReadySlot); }, [&] { return Tree().TokenInfoPanel(); }, standin::kReadySlot},
      {[&] { SelectDataManagement(standin::kReadySlot); }, [&] { return Tree().DataMgrPanel(); }, standin::kReadySlot},
      {[&] { Select(standin::kEmptySlot); }, [&] { return Tree().SlotInfoPanel(); }, standin::kEmptySlot},
      {[&] { Select(standin::kUnreadableSlot); }, [&] { return Tree().TokenInfoPanel(); }, standin::kUnreadableSlot},
      {[&] { Select(0); }, [&] { return Tree().SlotsInfoPanel(); }, 0},
  };
  for (const auto& c : cases) {
    c.select();
    EXPECT_EQ(RightPane(), c.pane());
    EXPECT_TRUE(RightPane()->IsShown());
    EXPECT_EQ(Tree().CurrentSlot(), c.currentSlot);
  }
  // The token panel was on show in earlier cases, so this proves that a replaced pane is hidden
  // and not just covered.
  EXPECT_FALSE(Tree().TokenInfoPanel()->IsShown());
  EXPECT_EQ(wxSlotTree::instance, &Tree());
}

TEST_F(SlotTree, FindSlotItemGivesTheRootForUnknownSlots) {
  OpenWindow();
  // The answer for an unknown slot is a valid item, not an invalid id. Callers must compare it
  // with the root before they treat it as a slot item.
  EXPECT_EQ(Tree().FindSlotItem(77), Tree().GetRootItem());
  EXPECT_EQ(Payload(Tree().FindSlotItem(standin::kSecondTokenSlot))->slotId, standin::kSecondTokenSlot);
}

TEST_F(SlotTree, AddDataManagementItemCreatesOrUpdatesTheChild) {
  OpenWindow();
  // The token already has its child from the build, so this call must update the login mark and
  // not add a second child.
  Tree().AddDataManagementItem(standin::kReadySlot, true);
  const wxTreeItemId token = Tree().FindSlotItem(standin::kReadySlot);
  EXPECT_EQ(Tree().GetChildrenCount(token, false), 1u);
  wxTreeItemIdValue cookie;
  EXPECT_TRUE(Payload(Tree().GetFirstChild(token, cookie))->loggedIn);

  const wxTreeItemId empty = Tree().FindSlotItem(standin::kEmptySlot);
  // An empty slot has no such child yet, so here the call creates one. It does not look at the
  // kind of the slot item; deciding whether the child belongs there is up to the caller.
  Tree().AddDataManagementItem(standin::kEmptySlot, false);
  ASSERT_EQ(Tree().GetChildrenCount(empty, false), 1u);
  const wxTreeItemId child = Tree().GetFirstChild(empty, cookie);
  EXPECT_EQ(Tree().GetItemText(child), "Data management");
  EXPECT_EQ(Payload(child)->kind, kDataManagementItem);
}

TEST_F(SlotTree, AddDataManagementItemLeavesOtherItemsAndTheItemIdsAlone) {
  OpenWindow();
  const wxTreeItemId first = Tree().FindSlotItem(standin::kReadySlot);
  wxTreeItemIdValue cookie;
  const wxTreeItemId child = Tree().GetFirstChild(first, cookie);
  // Looking up slot 77 gives the root, and the root's first child is the item of the first slot.
  // An update that did not check for this could change that item by mistake, so its payload and
  // its child are examined.
  Tree().AddDataManagementItem(77, true);  // a slot without item
  EXPECT_EQ(Payload(first)->slotId, standin::kReadySlot);
  EXPECT_EQ(Payload(first)->kind, kTokenItem);
  EXPECT_FALSE(Payload(first)->loggedIn);
  EXPECT_EQ(Tree().GetChildrenCount(first, false), 1u);
  EXPECT_FALSE(Payload(child)->loggedIn);

  Tree().AddDataManagementItem(standin::kReadySlot, true);
  EXPECT_TRUE(Payload(child)->loggedIn);
  EXPECT_EQ(Payload(child)->GetId(), child);  // the toolkit still finds the item of its payload
}

// The context menu asks the tree for its item states before it shows; the answers
// follow the clicked (selected) item like the Operation menu's. The token operations
// come first; the extra commands after them have tests of their own.
constexpr std::size_t kTokenOperationItems = 7;

TEST_F(SlotTree, ContextMenuStatesFollowTheSelection) {
  OpenWindow();
  // Asks about each menu item in turn with the kind of event that the toolkit sends before a menu
  // shows, and collects the answers by position.
  const auto states = [&] {
    std::vector<bool> enabled;
    for (std::size_t i = 0; i < kTokenOperationItems; ++i) {
      wxUpdateUIEvent event(Tree().ContextMenu().FindItemByPosition(i)->GetId());
      // Local processing does not pass the event on to parent windows, so the answer has to come
      // from the tree itself.
      Tree().ProcessWindowEventLocally(event);
      // GetSetEnabled tells whether a handler gave an answer at all. Without it, an item that
      // nobody answered for could not be told from one that was answered.
      enabled.push_back(event.GetSetEnabled() && event.GetEnabled());
    }
    return enabled;
  };
  Select(standin::kReadySlot);
  EXPECT_EQ(states(), std::vector<bool>(7, true));
  ASSERT_EQ(LoginUser(standin::kReadySlot), CKR_OK);
  // The selection has not changed since the last query, so the login state must be read anew each
  // time. Position 1, Login, is now off.
  EXPECT_EQ(states(), (std::vector<bool>{true, false, true, true, true, true, true}));
  Select(standin::kUnreadableSlot);
  // Just the last position, Init Token, stays on for an unreadable token.
  EXPECT_EQ(states(), (std::vector<bool>{false, false, false, false, false, false, true}));
}

TEST_F(SlotTree, ContextMenuLabels) {
  OpenWindow();
  // GetItemLabel returns the text with its & shortcut marks, so these are compared too.
  const char* labels[] = {"Set Login &Timer", "&Login",        "Change User &Pin", "Change Token &Name",
                          "&Change SO PIN",   "&Unlock Token", "&Init Token"};
  // Ties the label list to the number of positions that the state test walks through, so neither
  // can grow alone.
  static_assert(std::size(labels) == kTokenOperationItems);
  // Strictly greater, because the next line reads the item right after the last label.
  ASSERT_GT(Tree().ContextMenu().GetMenuItemCount(), std::size(labels));
  EXPECT_TRUE(Tree().ContextMenu().FindItemByPosition(std::size(labels))->IsSeparator());
  for (std::size_t i = 0; i < std::size(labels); ++i) {
    EXPECT_EQ(Tree().ContextMenu().FindItemByPosition(i)->GetItemLabel(), labels[i]);
  }
}

}  // namespace
