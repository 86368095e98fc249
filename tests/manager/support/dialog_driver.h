// SPDX-License-Identifier: Apache-2.0
// Driving the token administration dialogs as a user would, without synthetic input:
// values are set and the controls' own events are sent to their handlers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/spinctrl.h>

#include "dialogs/pin_change_dialog.h"
#include "dialogs/set_login_timer_dlg.h"
#include "support/gui_app.h"

namespace drive {

inline std::vector<std::string> Texts(const std::vector<gui::ShownMessage>& messages) {
  std::vector<std::string> texts;
  for (const gui::ShownMessage& message : messages) texts.push_back(message.text.utf8_string());
  return texts;
}

inline void Press(wxWindow& dialog, int id) {
  wxWindow* button = dialog.FindWindow(id);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->IsEnabled()) << "button " << id << " is disabled";
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(click);
}

// Runs `steps` on the dialog named `name` once it is shown modally; a dialog the steps
// leave open is cancelled, so a failing step ends the test instead of hanging it.
template <class Dialog>
void WhenShown(const char* name, std::function<void(Dialog&)> steps) {
  wxTheApp->CallAfter([name, steps] {
    auto* dialog = dynamic_cast<Dialog*>(wxWindow::FindWindowByName(name));
    ASSERT_NE(dialog, nullptr) << name;
    steps(*dialog);
    if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
  });
}

// Enters the three PINs of a PIN-change dialog.
inline void EnterPins(wxPinChangeDialog& dialog, const char* pin, const char* newPin, const char* confirmation) {
  dialog.PinField()->SetValue(pin);
  dialog.NewPinField()->SetValue(newPin);
  dialog.ConfirmPinField()->SetValue(confirmation);
}

inline void SpinTo(wxSetLoginTimerDlg& dialog, int minutes) {
  dialog.spin->SetValue(minutes);
  wxSpinEvent changed(wxEVT_SPINCTRL, dialog.spin->GetId());
  changed.SetEventObject(dialog.spin);
  dialog.spin->GetEventHandler()->ProcessEvent(changed);
}

inline void CheckBox(wxSetLoginTimerDlg& dialog, bool checked) {
  dialog.checkBox->SetValue(checked);
  wxCommandEvent clicked(wxEVT_CHECKBOX, dialog.checkBox->GetId());
  clicked.SetEventObject(dialog.checkBox);
  clicked.SetInt(checked ? 1 : 0);
  dialog.checkBox->GetEventHandler()->ProcessEvent(clicked);
}

}  // namespace drive
