// SPDX-License-Identifier: Apache-2.0
// Every message box of the program goes through here, so tests can answer it; it sits
// with the dialogs, the lowest window layer, so every window can reach it.
#pragma once

#include <functional>

#include <wx/string.h>

class wxWindow;

using MessageBoxHandler =
    std::function<int(const wxString& text, const wxString& caption, long style, wxWindow* parent)>;

namespace tokra {

int ShowMessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent);
// Replaces the toolkit's message box (an empty handler restores it); returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace tokra
