#include "support/gui_app.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/xrc/xmlres.h>

#include "app/message_box.h"
#include "app/my_app.h"
#include "resources/xrc_registration.h"

namespace gui {

namespace {
std::vector<ShownMessage>& Messages() {
  static auto* messages = new std::vector<ShownMessage>;
  return *messages;
}
}  // namespace

void EnsureToolkit() {
  static bool ready = [] {
    wxApp::SetInstance(new MyApp);
    static int argc = 1;
    static char name[] = "tokradmin-test";
    static char* argv[] = {name, nullptr};
    if (!wxEntryStart(argc, argv)) return false;
    wxLog::SetActiveTarget(new wxLogStderr);
    wxImage::AddHandler(new wxXPMHandler);
    wxXmlResource::Get()->InitAllHandlers();
    SetMessageBoxHandler([](const wxString& text, const wxString& caption, long, wxWindow*) {
      Messages().push_back({text, caption});
      return wxOK;
    });
    return RegisterEmbeddedLayouts();
  }();
  ASSERT_TRUE(ready);
}

std::vector<ShownMessage> TakeMessages() { return std::exchange(Messages(), {}); }

void Pump() {
  for (int pass = 0; pass < 3; ++pass) {
    wxTheApp->ProcessPendingEvents();
    while (wxTheApp->Pending()) wxTheApp->Dispatch();
    wxTheApp->ProcessIdle();
  }
}

}  // namespace gui
