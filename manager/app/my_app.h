// SPDX-License-Identifier: Apache-2.0
// The application object: start-up in a fixed order, then the event loop.
#pragma once

#include <atomic>

#include <wx/app.h>

#include "app/manager_paths.h"

class wxEvtHandler;
class wxMainFrame;

class MyApp : public wxApp {
 public:
  bool OnInit() override;

  // The main window while it exists; the worker threads find their targets through it.
  std::atomic<wxMainFrame*> frame{nullptr};
};

namespace tokra {

// Where the worker threads send their events: the monitor's to the slot tree, the
// timeout watch's to the token information panel; null while there is none.
wxEvtHandler* MonitorEventTarget(const MyApp& app);
wxEvtHandler* TimeoutEventTarget(const MyApp& app);

// Creates the main window with its minimum size of 800 x 600.
wxMainFrame* CreateMainWindow(const ManagerPaths& paths);

// The start-up steps after the toolkit is up: lock, module, slots, layouts, main window,
// worker threads. False ends the program.
bool StartManager(MyApp& app, const ManagerPaths& paths);

}  // namespace tokra
