// SPDX-License-Identifier: Apache-2.0
#include "message_box.h"

#include <utility>

#include <wx/msgdlg.h>

namespace {
// Routes message boxes to a replaceable handler, or to wxMessageBox while none is set. The handler
// lives in a function-local static, created on first use.
MessageBoxHandler& CurrentHandler() {
  static MessageBoxHandler handler;
  return handler;
}
}  // namespace

int tokra::ShowMessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) {
  if (CurrentHandler()) return CurrentHandler()(text, caption, style, parent);
  return wxMessageBox(text, caption, style, parent);
}

MessageBoxHandler tokra::SetMessageBoxHandler(MessageBoxHandler handler) {
  // Returning the old handler lets a caller put it back.
  return std::exchange(CurrentHandler(), std::move(handler));
}
