// SPDX-License-Identifier: Apache-2.0
#include "support/gui_app.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/xrc/xmlres.h>

#include "app/my_app.h"
#include "dialogs/message_box.h"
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
    tokra::SetMessageBoxHandler([](const wxString& text, const wxString& caption, long, wxWindow*) {
      Messages().push_back({text, caption});
      return wxOK;
    });
    return tokra::RegisterEmbeddedLayouts();
  }();
  ASSERT_TRUE(ready);
}

std::vector<ShownMessage> TakeMessages() { return std::exchange(Messages(), {}); }

void Pump() {
  // Idle and update handlers can queue new events, which only a further pass delivers; the fixed
  // count keeps handlers that do so endlessly from holding the test.
  for (int pass = 0; pass < 3; ++pass) {
    wxTheApp->ProcessPendingEvents();
    while (wxTheApp->Pending()) wxTheApp->Dispatch();
    wxTheApp->ProcessIdle();
  }
}

}  // namespace gui

// The toolkit's libraries keep caches for the life of the process (fonts, themes, the
// session bus) that the leak checker of the sanitizer build would report.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier): the runtime's hook
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libcairo.so\n"
         "leak:libX11.so\n"
         "leak:libatk-bridge-2.0.so\n"
         "leak:libatspi.so\n";
}
