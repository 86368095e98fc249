// SPDX-License-Identifier: Apache-2.0
// The process entry: the command line first, the toolkit (and its display) only to run.
#include <iostream>

#include "app/command_line.h"
#include "app/my_app.h"
#include "token/module_binding.h"
#include "token/module_registry.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char** argv) {
  const tokra::CommandLine line = tokra::ParseCommandLine(argc, argv);
  if (line.action != tokra::CommandLine::Action::kRun) return tokra::RunWithoutWindow(line, std::cout, std::cerr);
  if (line.module) ModuleBinding::Choose(tokra::ModuleFileFor(*line.module), tokra::ExtensionTable::kOptional);
  // The options are the program's alone; the toolkit gets none of them.
  int toolkitArgc = 1;
  return wxEntry(toolkitArgc, argv);
}
