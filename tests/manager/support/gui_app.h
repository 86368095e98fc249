// SPDX-License-Identifier: Apache-2.0
// The toolkit set up once per test process for window tests: an application object,
// the embedded layouts and a test answer for every message box.
#pragma once

#include <string>
#include <vector>

#include <wx/string.h>

namespace gui {

struct ShownMessage {
  wxString text;
  wxString caption;
};

// Initialises the toolkit and the layouts on first call; safe to call in every test.
void EnsureToolkit();
// Messages shown since the last call, in order.
std::vector<ShownMessage> TakeMessages();
// Runs the event loop's pending work (queued events, idle and update handling).
void Pump();

}  // namespace gui
