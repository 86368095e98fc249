// SPDX-License-Identifier: Apache-2.0
// The manager's only top-level window: menus, the splitter with the slot tree and
// one information panel, the status bar, and the settings file.
#pragma once

#include <wx/frame.h>
#include <wx/splitter.h>

#include "app/manager_paths.h"
#include "app/manager_settings.h"

class wxSlotTree;
class wxMainFrame;

class wxMainSplitter : public wxSplitterWindow {
 public:
  explicit wxMainSplitter(wxMainFrame* owner);
  wxMainFrame* Frame() const { return frame; }

 private:
  // NOLINTBEGIN(readability-identifier-naming): the members the design names
  wxMainFrame* frame;
  // NOLINTEND(readability-identifier-naming)
};

class wxMainFrame : public wxFrame {
 public:
  explicit wxMainFrame(const ManagerPaths& paths = ManagerPaths());
  ~wxMainFrame() override;

  void ReadSettings();
  void WriteSettings();

  // Menu commands, also reachable from tests.
  void ToggleHideEmptySlots();
  void SelectLanguage();
  void ShowSlotInfo();
  void SetLoginTimer();

  wxSlotTree* Tree() const { return tree; }
  wxMainSplitter* Splitter() const { return splitter; }
  const ManagerSettings& Settings() const { return settings; }

 private:
  void BuildMenus();

  // NOLINTBEGIN(readability-identifier-naming): the members the design names
  wxSlotTree* tree = nullptr;
  ManagerSettings settings;
  wxMainSplitter* splitter = nullptr;
  int hideEmptySlots = 0;
  wxMenuBar* menuBar = nullptr;
  SettingsFile settingsFile;
  // NOLINTEND(readability-identifier-naming)

  ManagerPaths paths_;
};
