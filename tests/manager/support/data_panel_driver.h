// SPDX-License-Identifier: Apache-2.0
// Driving the data management panel as a user would: message boxes answered,
// the import dialog run with a file, and the object tree read back as text.
#pragma once

#include <string>
#include <vector>

#include "data/data_mgr_panel.h"
#include "dialogs/message_box.h"
#include "support/gui_app.h"

namespace drive {

// Answers every message box: questions with `answer`, the rest with OK. Restores the
// previous handler when it goes away.
class MessageAnswers {
 public:
  explicit MessageAnswers(int answer);
  ~MessageAnswers();
  MessageAnswers(const MessageAnswers&) = delete;
  MessageAnswers& operator=(const MessageAnswers&) = delete;
  std::vector<wxString> Texts() const;
  std::vector<gui::ShownMessage> shown;

 private:
  MessageBoxHandler previous_;
};

struct ImportRun {
  bool opened = false;
  bool stayedOpen = false;
};

// Clicks Import; once the dialog shows, picks the file at `path` with `password` and
// presses OK, then cancels the dialog if OK left it open.
ImportRun ClickImport(wxDataMgrPanel& panel, const std::string& path, const char* password);

// The object tree as lines "group" and "  item".
std::vector<std::string> TreeLines(wxDataMgrPanel& panel);

}  // namespace drive
