// SPDX-License-Identifier: Apache-2.0
// The right-pane panel of a token: its slot and token information and the six token
// administration commands.
#pragma once

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/panel.h>

#include <p11-kit/pkcs11.h>

class wxTokenInfoPanel : public wxPanel {
 public:
  explicit wxTokenInfoPanel(wxWindow* parent);

  bool FillTokenInfo(CK_SLOT_ID slotId, bool tokenValid);
  void MarkLoggedOut(CK_SLOT_ID slotId);

  // The six token operations; each works on the slot last filled in.
  void OnLogin();
  void OnChangeUserPin();
  void OnChangeTokenName();
  void OnChangeSOPin();
  void OnUnlockToken();
  void OnInitToken();

  // Sets the Token Name row's value (after a rename reported by the module).
  void SetTokenNameValue(const wxString& name);

  wxListCtrl* TokenList() const { return tokenList_; }
  wxListCtrl* SlotList() const { return slotList_; }
  wxButton* Button(const char* name) const;
  CK_SLOT_ID CurrentSlot() const { return currentSlot_; }

 private:
  void EnableButton(const char* name, bool enable);
  void OnSlotEvent(wxCommandEvent& event);

  wxListCtrl* tokenList_ = nullptr;
  wxListCtrl* slotList_ = nullptr;
  CK_SLOT_ID currentSlot_ = 0;
  wxButton* loginButton_ = nullptr;
  wxButton* changeTokenNameButton_ = nullptr;
};
