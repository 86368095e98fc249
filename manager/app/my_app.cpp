#include "my_app.h"

#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/xrc/xmlres.h>

#include "app/main_frame.h"
#include "dialogs/message_box.h"
#include "app/single_instance.h"
#include "resources/xrc_registration.h"
#include "token/module_binding.h"
#include "token/slot_registry.h"
#include "views/slot_tree.h"
#include "views/token_info_panel.h"

wxMainFrame* CreateMainWindow(const ManagerPaths& paths) {
  auto* frame = new wxMainFrame(paths);
  frame->SetSizeHints(800, 600, -1, -1, -1, -1);
  return frame;
}

bool StartManager(MyApp& app, const ManagerPaths& paths) {
  if (check_single_on(paths.lockDirectory) == 1) {
    ShowMessageBox("Already running", wxMessageBoxCaptionStr, wxOK | wxCENTRE, nullptr);
    return false;
  }
  if (tokra::ProcessFunctionList() == nullptr) {
    CK_FUNCTION_LIST_PTR functions = LoadModule();
    if (functions == nullptr) return false;
    tokra::SetProcessFunctionList(functions);
  }
  SlotRegistry& registry = SlotRegistry::Instance();
  if (!registry.EnumerateSlots()) return false;
  wxImage::AddHandler(new wxXPMHandler);
  wxXmlResource::Get()->InitAllHandlers();
  RegisterEmbeddedLayouts();

  wxMainFrame* frame = CreateMainWindow(paths);
  app.frame = frame;
  app.SetTopWindow(frame);
  frame->Show();

  if (!registry.StartMonitor([frame] { return static_cast<wxEvtHandler*>(frame->tree); })) return false;
  return registry.StartTimeoutWatch([&app]() -> wxEvtHandler* {
    wxSlotTree* tree = app.frame != nullptr ? app.frame->tree : nullptr;
    return tree != nullptr ? tree->tokenInfoPanel : nullptr;
  });
}

bool MyApp::OnInit() { return StartManager(*this, ManagerPaths()); }
