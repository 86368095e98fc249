// SPDX-License-Identifier: Apache-2.0
// The yardstick for the manager's whole-process start-up: a wx program that only shows
// an 800 x 600 frame.
#include <wx/app.h>
#include <wx/frame.h>

class BareFrameApp : public wxApp {
 public:
  bool OnInit() override {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bare", wxDefaultPosition, wxSize(800, 600));
    frame->Show();
    return true;
  }
};

wxIMPLEMENT_APP(BareFrameApp);
