// SPDX-License-Identifier: Apache-2.0
#include "multilang/multilang.h"

#include <string>

#include <wx/strconv.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include "multilang/language_text.h"
#include "multilang/multilanguage.h"

namespace tokra {
namespace {

std::string ToBytes(const wxString& text) { return std::string(text.utf8_str()); }

void TranslateOne(MultiLanguage& language, wxWindow& window) {
  // A dialog or frame shows its text as a title, other windows as a label.
  auto* topLevel = dynamic_cast<wxTopLevelWindow*>(&window);
  const wxString current = topLevel != nullptr ? topLevel->GetTitle() : window.GetLabel();
  // A window without text stays so, even if the language file has an entry for its name.
  if (current.empty()) return;
  const std::string label = language.WindowLabel(ToBytes(window.GetName()));
  if (label.empty()) return;
  if (topLevel != nullptr) {
    topLevel->SetTitle(LanguageTextToWx(label));
  } else {
    window.SetLabel(LanguageTextToWx(label));
  }
}

}  // namespace

wxString LanguageTextToWx(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return wxString::FromUTF8(bytes.data(), bytes.size());
  wxString text(bytes.data(), wxConvLibc, bytes.size());
  // An empty result for non-empty bytes is how a failed conversion shows itself.
  if (text.empty() && !bytes.empty()) text = wxString::From8BitData(bytes.data(), bytes.size());
  return text;
}

wxString TextFrom(MultiLanguage& language, const std::string& key, const wxString& defaultText) {
  // The default goes along because Translate compares its printf conversions with those of the
  // translation.
  const auto text = language.Translate(key, ToBytes(defaultText));
  return text ? LanguageTextToWx(*text) : defaultText;
}

wxString TextFrom(MultiLanguage& language, TextId text) {
  const TextEntry& entry = LookupText(text);
  return TextFrom(language, std::string(entry.key), wxString::FromUTF8(entry.english.data(), entry.english.size()));
}

void TranslateWindowFrom(MultiLanguage& language, wxWindow* window) {
  if (window == nullptr) return;
  language.EnsureLoaded();
  TranslateOne(language, *window);
  for (wxWindow* child : window->GetChildren()) TranslateOne(language, *child);
}

}  // namespace tokra

void SetLanguageDirectory(const wxString& directory) {
  // fn_str gives the file-name encoding, since the text becomes part of a path.
  tokra::MultiLanguage::Instance().SetDirectory(std::string(directory.fn_str()));
}

void SetLanguageBaseName(const wxString& baseName) {
  tokra::MultiLanguage::Instance().SetBaseName(std::string(baseName.fn_str()));
}

void SetLanguageId(int languageId) { tokra::MultiLanguage::Instance().SetLanguageId(languageId); }

wxString GetText(TextId text) { return tokra::TextFrom(tokra::MultiLanguage::Instance(), text); }

wxString GetText(int id, const wxString& defaultText) {
  return tokra::TextFrom(tokra::MultiLanguage::Instance(), std::to_string(id), defaultText);
}

wxString GetNamedText(const wxString& name, const wxString& defaultText) {
  return tokra::TextFrom(tokra::MultiLanguage::Instance(), std::string(name.utf8_str()), defaultText);
}

void TranslateWindow(wxWindow* window) { tokra::TranslateWindowFrom(tokra::MultiLanguage::Instance(), window); }
