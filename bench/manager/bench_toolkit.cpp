// SPDX-License-Identifier: Apache-2.0
#include "bench_toolkit.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/xrc/xmlres.h>

#include "app/my_app.h"
#include "resources/xrc_registration.h"

// The static initialiser runs once per process, so a failed start is remembered and later calls
// return false without trying again.
bool EnsureToolkit() {
  static const bool ready = [] {
    // Set before wxEntryStart, which would otherwise create an application object of its own.
    wxApp::SetInstance(new MyApp);
    static int argc = 1;
    static char name[] = "tokradmin-bench";
    static char* argv[] = {name, nullptr};
    if (!wxEntryStart(argc, argv)) return false;
    wxImage::AddHandler(new wxXPMHandler);
    wxXmlResource::Get()->InitAllHandlers();
    return tokra::RegisterEmbeddedLayouts();
  }();
  return ready;
}

ManagerPaths BenchPaths() {
  static const std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tokradmin-bench-XXXXXX").string();
    // mkdtemp writes the unique suffix into the pattern itself, hence the writable string.
    return std::string(mkdtemp(pattern.data()));
  }();
  ManagerPaths paths;
  paths.lockDirectory = dir;
  paths.dataDirectory = dir;
  paths.userSettingsDirectory = dir + "/config/tokradmin";
  return paths;
}
