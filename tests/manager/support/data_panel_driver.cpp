// SPDX-License-Identifier: Apache-2.0
// Driving the data management panel as a user would.
#include "support/data_panel_driver.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

#include "import/import_cert_dlg.h"

namespace drive {

MessageAnswers::MessageAnswers(int answer) {
  previous_ =
      tokra::SetMessageBoxHandler([this, answer](const wxString& text, const wxString& caption, long style, wxWindow*) {
        shown.push_back({text, caption});
        return (style & wxYES_NO) != 0 ? answer : wxOK;
      });
}

MessageAnswers::~MessageAnswers() { tokra::SetMessageBoxHandler(previous_); }

std::vector<wxString> MessageAnswers::Texts() const {
  std::vector<wxString> texts;
  for (const gui::ShownMessage& message : shown) texts.push_back(message.text);
  return texts;
}

ImportRun ClickImport(wxDataMgrPanel& panel, const std::string& path, const char* password) {
  ImportRun run;
  wxTheApp->CallAfter([&run, path, password] {
    auto* dialog = dynamic_cast<wxImportCertDlg*>(wxWindow::FindWindowByName("ID_DIALOG_IMPORTCERT"));
    if (dialog == nullptr || !dialog->IsModal()) return;
    run.opened = true;
    dialog->TakeChosenPath(path);
    dialog->PasswordField()->SetValue(password);
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    dialog->ProcessWindowEvent(ok);
    if (dialog->IsModal()) {
      run.stayedOpen = true;
      dialog->EndModal(wxID_CANCEL);
    }
  });
  wxButton& button = *panel.ImportButton();
  wxCommandEvent click(wxEVT_BUTTON, button.GetId());
  click.SetEventObject(&button);
  button.ProcessWindowEvent(click);
  gui::Pump();
  return run;
}

std::vector<std::string> TreeLines(wxDataMgrPanel& panel) {
  wxTreeCtrl& objects = *panel.Tree();
  std::vector<std::string> lines;
  const wxTreeItemId root = objects.GetRootItem();
  if (!root.IsOk()) return lines;
  wxTreeItemIdValue groupCookie;
  for (wxTreeItemId group = objects.GetFirstChild(root, groupCookie); group.IsOk();
       group = objects.GetNextChild(root, groupCookie)) {
    lines.push_back(objects.GetItemText(group).utf8_string());
    wxTreeItemIdValue itemCookie;
    for (wxTreeItemId item = objects.GetFirstChild(group, itemCookie); item.IsOk();
         item = objects.GetNextChild(group, itemCookie)) {
      lines.push_back("  " + objects.GetItemText(item).utf8_string());
    }
  }
  return lines;
}

}  // namespace drive
