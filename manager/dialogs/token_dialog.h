// SPDX-License-Identifier: Apache-2.0
// What every token administration dialog shares: its layout loaded by name and
// translated, OK and Cancel, Enter in a text field activating OK, the slot's record and
// PIN limits looked up anew, and the messages and endings common to all of them.
#pragma once

#include <optional>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <p11-kit/pkcs11.h>

#include "dialogs/input_rules.h"
#include "multilang/text_table.h"

class SlotRecord;

class wxTokenDialog : public wxDialog {
 public:
  CK_SLOT_ID SlotId() const { return slotId_; }
  wxButton* OkButton() const { return okButton_; }

 protected:
  wxTokenDialog(CK_SLOT_ID slotId, wxWindow* parent, const char* layoutName);

  // Runs on every change of an input field; decides whether OK is enabled.
  virtual void OnInputChanged() = 0;
  // Runs for the OK button and for Enter in an input field while OK is enabled.
  virtual void OnOk() = 0;

  // A text field of the layout whose changes run OnInputChanged and whose Enter
  // activates OK. Password entries do not activate a default button by themselves.
  wxTextCtrl* InputField(const char* name);
  // Makes OK the default button and enables it as `valid` says.
  void UpdateOk(bool valid);
  // OK and Cancel disabled while the token works, enabled again when the dialog stays,
  // with the keyboard back where it was.
  void SetWorking(bool working);
  // Clears a field whose entry was refused and gives it the keyboard for the next try.
  void ClearForRetry(wxTextCtrl* field);
  // Ends the dialog with `result`; also a dialog that is shown without being modal.
  void Finish(int result);

  SlotRecord* Record() const;
  // The token's PIN limits as the record holds them now (zero without a record).
  tokra::PinLimits Limits() const;
  // An error while the dialog stays open, with the dialog as parent.
  void ShowError(const wxString& text);
  // A message shown after the dialog ended: centred, without parent.
  static void ShowDetached(TextId text);
  // The checks before the first module call: no record, a removed token or no module
  // end the dialog with 0 ("Token is removed!" for a removed token, `failure` for the
  // other two when given). The record when the work may go on.
  SlotRecord* RecordForWork(std::optional<TextId> failure = std::nullopt);

  const CK_SLOT_ID slotId_;
  wxWindow* const parent_;
  wxButton* okButton_ = nullptr;

 private:
  void ActivateOk();

  // The dialog's window that had the keyboard when the token's work began.
  wxWindow* focusBeforeWork_ = nullptr;
};
