// SPDX-License-Identifier: Apache-2.0
#include "my_app.h"

#include <cstdio>
#include <string>

#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/xrc/xmlres.h>

#include "app/main_frame.h"
#include "app/single_instance.h"
#include "dialogs/message_box.h"
#include "resources/xrc_registration.h"
#include "token/module_binding.h"
#include "token/slot_registry.h"
#include "views/module_event_callback.h"
#include "views/slot_tree.h"
#include "views/token_info_panel.h"

// Brings the manager up and gives its worker threads somewhere to send events. StartManager runs
// one step after another, and a failing step ends the start with a message and false. It stores
// the main window in app.frame before the workers start, because the two target functions find
// their receivers through that pointer. They answer null while there is no window, so callers must
// expect that.
wxMainFrame* tokra::CreateMainWindow(const ManagerPaths& paths) {
  auto* frame = new wxMainFrame(paths);
  frame->SetSizeHints(800, 600, -1, -1, -1, -1);
  return frame;
}

// The atomic is loaded once into a local, so the null test and the call use the same pointer even
// if another thread changes app.frame in between.
wxEvtHandler* tokra::MonitorEventTarget(const MyApp& app) {
  wxMainFrame* frame = app.frame;
  return frame != nullptr ? frame->Tree() : nullptr;
}

wxEvtHandler* tokra::TimeoutEventTarget(const MyApp& app) {
  wxMainFrame* frame = app.frame;
  wxSlotTree* tree = frame != nullptr ? frame->Tree() : nullptr;
  return tree != nullptr ? tree->TokenInfoPanel() : nullptr;
}

namespace {

// Start-up ends with one line on standard error that names the cause, so that a user
// (or a script) learns why no window came.
bool EndStart(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return false;
}

}  // namespace

bool tokra::StartManager(MyApp& app, const ManagerPaths& paths) {
  if (tokra::check_single_on(paths.lockDirectory) == 1) {
    std::fprintf(stderr, "tokradmin: another instance holds the single-instance lock %s/%s\n",
                 paths.lockDirectory.c_str(), kLockFileName);
    tokra::ShowMessageBox("Already running", wxMessageBoxCaptionStr, wxOK | wxCENTRE, nullptr);
    return false;
  }
  // A function list that is already set for the process is kept, and LoadModule is then skipped.
  if (tokra::ProcessFunctionList() == nullptr) {
    CK_FUNCTION_LIST_PTR functions = LoadModule();
    if (functions == nullptr) return EndStart(ModuleBinding::Instance().Failure());
    tokra::SetProcessFunctionList(functions);
  }
  SlotRegistry& registry = SlotRegistry::Instance();
  if (!registry.EnumerateSlots(&tokra::ModuleEventCallback)) {
    return EndStart("tokradmin: the PKCS#11 module " + ModuleBinding::Instance().ModuleName() +
                    " gave no usable slot list");
  }
  // XRC layouts can be loaded only once their handlers are registered, so this comes before the
  // window is created.
  wxImage::AddHandler(new wxXPMHandler);
  wxXmlResource::Get()->InitAllHandlers();
  tokra::RegisterEmbeddedLayouts();

  wxMainFrame* frame = tokra::CreateMainWindow(paths);
  app.frame = frame;
  app.SetTopWindow(frame);
  frame->Show();

  // The lambda captures app by reference and looks the target up on every call, so app must
  // outlive the workers.
  if (!registry.StartMonitor([&app] { return tokra::MonitorEventTarget(app); })) {
    return EndStart("tokradmin: the slot-event monitor thread could not be started");
  }
  if (registry.StartTimeoutWatch([&app] { return tokra::TimeoutEventTarget(app); })) return true;
  EndStart("tokradmin: the login-timeout thread could not be started");
  // The toolkit deletes the window and the application next; the monitor must not
  // reach them any more.
  registry.StopWorkers();
  return false;
}

bool MyApp::OnInit() { return tokra::StartManager(*this, ManagerPaths()); }
