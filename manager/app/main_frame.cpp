// SPDX-License-Identifier: Apache-2.0
#include "main_frame.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/xrc/xmlres.h>

#include "app/about_dlg.h"
#include "app/my_app.h"
#include "app/select_language_dlg.h"
#include "data/data_mgr_panel.h"
#include "dialogs/message_box.h"
#include "dialogs/set_login_timer_dlg.h"
#include "multilang/multilang.h"
#include "views/slot_tree.h"
#include "views/token_commands.h"

namespace {

constexpr int kSashPosition = 248;
// Smaller than kSashPosition, so setting this minimum does not push the sash away from its
// starting place.
constexpr int kMinimumPaneSize = 238;

// There is no orderly shutdown: the module is never finalised and settings are
// written when they change, so leaving ends the process at once.
[[noreturn]] void EndProcess() { _exit(1); }

}  // namespace

// The owner is also the window's parent; the typed pointer lets Frame() return it without a cast.
wxMainSplitter::wxMainSplitter(wxMainFrame* owner)
    : wxSplitterWindow(owner, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxSP_3DBORDER | wxSP_3DSASH | wxSP_LIVE_UPDATE, "Main Splitter"),
      frame(owner) {}

// The settings file is built from the parameter, not from paths_: paths_ is declared last in the
// class and is not yet constructed at that point.
wxMainFrame::wxMainFrame(const ManagerPaths& paths)
    : settingsFile(paths.SettingsFile(), paths.UserSettingsFile()), paths_(paths) {
  // The order matters from here to Create: the settings give the language id, and the language
  // must be set before the first GetText, which already supplies the window title.
  ReadSettings();
  SetLanguageDirectory(paths_.LanguageDirectory());
  SetLanguageBaseName(ManagerPaths::kLanguageBaseName);
  SetLanguageId(static_cast<int>(settings.languageId));
  Create(nullptr, wxID_ANY, GetText(TextId::kAppTitle), wxDefaultPosition, wxSize(800, 600));

  splitter = new wxMainSplitter(this);
  splitter->SetSashGravity(0.0);
  tree = new wxSlotTree(splitter, kSlotTreeWindowId, static_cast<int>(settings.hideEmptySlots));
  // Starts the splitter with the tree as its single pane; the split below then adds the panel that
  // the tree itself provides.
  splitter->Initialize(tree);
  splitter->SplitVertically(tree, tree->DataMgrPanel(), kSashPosition);
  BuildMenus();
  splitter->SetSashPosition(kSashPosition, true);
  splitter->SetMinimumPaneSize(kMinimumPaneSize);
  CreateStatusBar(1);
  SetStatusText("Ready");

  hideEmptySlots = static_cast<int>(settings.hideEmptySlots);
  tree->ShowSlotList(hideEmptySlots);

  // The handler ends the process instead of destroying the window, so closing it runs neither the
  // destructor below nor that of the settings file.
  Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent&) { EndProcess(); });
}

wxMainFrame::~wxMainFrame() {
  auto* app = dynamic_cast<MyApp*>(wxTheApp);
  wxMainFrame* self = this;
  // Clears the application's pointer only if it still refers to this frame; one that already
  // points to another frame is left alone. The exchange needs a variable of its own because it
  // overwrites the expected value when the comparison fails.
  if (app != nullptr) app->frame.compare_exchange_strong(self, nullptr);
}

void wxMainFrame::BuildMenus() {
  menuBar = new wxMenuBar(wxMB_DOCKABLE);
  auto* file = new wxMenu;
  file->Append(XRCID("ID_MENUITEM_SELECT"), GetText(TextId::kMenuSelectLanguage));
  file->Append(XRCID("ID_MENUITEM_EXIT"), GetText(TextId::kMenuExit));
  menuBar->Append(file, GetText(TextId::kMenuFile));
  auto* view = new wxMenu;
  view->Append(XRCID("ID_MENUITEM_SLOTINFO"), GetText(TextId::kMenuSlotInfo));
  view->AppendCheckItem(XRCID("ID_MENUITEM_HIDEEMPTYSLOT"), GetText(TextId::kMenuHideEmptySlots));
  menuBar->Append(view, GetText(TextId::kMenuView));
  auto* operation = new wxMenu;
  tokra::AppendTokenCommandItems(*operation);
  menuBar->Append(operation, GetText(TextId::kMenuOperation));
  auto* help = new wxMenu;
  help->Append(XRCID("ID_MENUITEM_ABOUT"), GetText(TextId::kMenuAbout));
  menuBar->Append(help, GetText(TextId::kMenuHelp));
  SetMenuBar(menuBar);

  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { SelectLanguage(); }, XRCID("ID_MENUITEM_SELECT"));
  Bind(
      wxEVT_MENU, [](wxCommandEvent&) { EndProcess(); }, XRCID("ID_MENUITEM_EXIT"));
  Bind(
      wxEVT_MENU,
      [this](wxCommandEvent&) {
        wxAboutDlg about(this);
        about.ShowModal();
      },
      XRCID("ID_MENUITEM_ABOUT"));
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { ToggleHideEmptySlots(); }, XRCID("ID_MENUITEM_HIDEEMPTYSLOT"));
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { ShowSlotInfo(); }, XRCID("ID_MENUITEM_SLOTINFO"));
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { SetLoginTimer(); }, XRCID("ID_MENUITEM_SET_LOGIN_TIMER"));
  tokra::RouteTokenCommands(*this, *tree);
  // The check mark is taken from the settings whenever the toolkit asks for it, so
  // ToggleHideEmptySlots need not touch the menu item.
  Bind(
      wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Check(settings.hideEmptySlots != 0); },
      XRCID("ID_MENUITEM_HIDEEMPTYSLOT"));
}

// Besides giving the values, Read settles which file WriteSettings will write to, so it has to
// come first.
void wxMainFrame::ReadSettings() { settings = settingsFile.Read(); }

// A choice that is lost at the next start is said so, on the standard error stream (the
// program keeps no log).
void wxMainFrame::WriteSettings() {
  if (settingsFile.Write(settings)) return;
  std::fprintf(stderr, "tokradmin: the settings could not be saved in %s: %s\n", settingsFile.writePath().c_str(),
               std::strerror(settingsFile.error()));
}

void wxMainFrame::ToggleHideEmptySlots() {
  // Any value other than 0 counts as on, as for the check mark: a stored 5 becomes 0, and the next
  // toggle gives 1.
  settings.hideEmptySlots = settings.hideEmptySlots == 0 ? 1 : 0;
  hideEmptySlots = static_cast<int>(settings.hideEmptySlots);
  tree->Rebuild(hideEmptySlots);
  tree->ShowSlotList(hideEmptySlots);
  // Saved at once, because leaving the program gives no later chance to do so.
  WriteSettings();
}

void wxMainFrame::ShowSlotInfo() {
  tree->SelectItem(tree->GetRootItem());
  tree->ShowSlotList(hideEmptySlots);
}

void wxMainFrame::SelectLanguage() {
  wxSelectLanguageDlg dialog(static_cast<int>(settings.languageId), paths_.LanguageListDirectory());
  const wxString caption = GetText(TextId::kAppTitle);
  // The dialog knows its selection as soon as it is constructed, so with nothing to offer the user
  // gets a message and the dialog is not shown.
  if (dialog.SelectedLanguageId() == 0) {
    tokra::ShowMessageBox(GetText(TextId::kNoLanguageFile), caption, wxOK | wxCENTRE, nullptr);
    return;
  }
  // The dialog reports an accepted choice with 1; any other result leaves the settings and the
  // file untouched.
  if (dialog.ShowModal() != 1) return;
  const auto chosen = static_cast<uint32_t>(dialog.SelectedLanguageId());
  if (chosen != settings.languageId) {
    // Only the setting changes here. This frame hands the id to the language manager in its
    // constructor alone, so the texts already on display stay in the old language.
    settings.languageId = chosen;
    tokra::ShowMessageBox(GetText(TextId::kLanguageSelected), caption, wxOK | wxCENTRE, this);
  }
  // Runs even when the same language was chosen again, which gives an earlier failed save another
  // try.
  WriteSettings();
}

void wxMainFrame::SetLoginTimer() {
  wxSlotTree* slotTree = wxSlotTree::instance;
  if (slotTree == nullptr) return;
  const wxTreeItemId selected = slotTree->GetSelection();
  // The item data is asked for only when something is selected; without a selection or without
  // data the command does nothing, since there is no slot id to pass on.
  const wxItemData* data = selected.IsOk() ? slotTree->ItemData(selected) : nullptr;
  if (data == nullptr) return;
  wxSetLoginTimerDlg dialog(data->slotId, nullptr);
  dialog.ShowModal();
}
