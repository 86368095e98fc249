// SPDX-License-Identifier: Apache-2.0
// The texts tokradmin shows: lookups by text id or control name with English defaults,
// and translation of a freshly loaded dialog or panel. All run on the GUI thread.
#pragma once

#include <string>
#include <string_view>

#include <wx/string.h>

#include "multilang/text_table.h"

class wxWindow;

// Language choice, handed over before the first lookup; the first lookup loads the file
// directory/baseName_id.lng once for the life of the process.
void SetLanguageDirectory(const wxString& directory);
void SetLanguageBaseName(const wxString& baseName);
void SetLanguageId(int languageId);

// A text of the table in the current language, its English default otherwise. Texts
// looked up by control name (the PIN prompts) are in the table too.
wxString GetText(TextId text);
wxString GetText(int id, const wxString& defaultText);
wxString GetNamedText(const wxString& name, const wxString& defaultText);

// Relabels the window (its title for a dialog or frame) and its direct children by their
// window names, where the language file has a non-empty text for the name.
void TranslateWindow(wxWindow* window);

namespace tokra {

class MultiLanguage;

// The same lookups against a given manager (the free functions use the process-wide one);
// key is a decimal text id or a control name.
wxString TextFrom(MultiLanguage& language, TextId text);
wxString TextFrom(MultiLanguage& language, const std::string& key, const wxString& defaultText);
void TranslateWindowFrom(MultiLanguage& language, wxWindow* window);

// Language-file bytes as a toolkit string: UTF-8 when valid, else the user's locale
// encoding, else byte for byte as Latin-1, so no character is dropped.
wxString LanguageTextToWx(std::string_view bytes);

}  // namespace tokra
