// The application object: start-up in a fixed order, then the event loop.
#pragma once

#include <wx/app.h>

#include "app/manager_paths.h"

class wxMainFrame;

class MyApp : public wxApp {
 public:
  bool OnInit() override;

  wxMainFrame* frame = nullptr;
};

// Creates the main window with its minimum size of 800 x 600.
wxMainFrame* CreateMainWindow(const ManagerPaths& paths);

// The start-up steps after the toolkit is up: lock, module, slots, layouts, main window,
// worker threads. False ends the program.
bool StartManager(MyApp& app, const ManagerPaths& paths);
