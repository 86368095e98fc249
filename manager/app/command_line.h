// SPDX-License-Identifier: Apache-2.0
// tokradmin's command line, read before the toolkit opens a display, so that the options
// that need no window work over SSH and in scripts.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace tokra {

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kListModules, kUsageError };
  Action action = Action::kRun;
  // --module: a module file (a path) or the name of a module registered with p11-kit.
  std::optional<std::string> module;
  // For kUsageError: the one line that says what was wrong.
  std::string error;
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

std::string UsageText();

// Carries out an action other than kRun, without a display; the exit status.
int RunWithoutWindow(const CommandLine& line, std::ostream& out, std::ostream& err);

}  // namespace tokra
