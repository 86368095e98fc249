// SPDX-License-Identifier: Apache-2.0
#include "command_line.h"

#include <ostream>
#include <string_view>

#include "token/module_registry.h"

namespace tokra {
namespace {

// Sets a wrong command line apart from the 0 that help, version and module listing return, so that
// scripts can tell them apart.
constexpr int kUsageErrorStatus = 2;

// Starts from a fresh CommandLine, so a module parsed before the mistake is dropped.
CommandLine UsageError(std::string error) {
  CommandLine line;
  line.action = CommandLine::Action::kUsageError;
  line.error = "tokradmin: " + std::move(error);
  return line;
}

}  // namespace

// Reads left to right. --help and --version return at once and leave what follows unchecked, while
// --list-modules reads on, so a later unknown option still turns the result into a usage error. Of
// several --module options the last one wins.
CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
    if (argument == "--help") {
      line.action = CommandLine::Action::kHelp;
      return line;
    }
    if (argument == "--version") {
      line.action = CommandLine::Action::kVersion;
      return line;
    }
    if (argument == "--list-modules") {
      line.action = CommandLine::Action::kListModules;
    } else if (argument == "--module") {
      // The next argument is taken as it stands, even when it looks like an option: "--module
      // --help" chooses a module named "--help". The increment below keeps it from being parsed
      // again.
      if (i + 1 >= argc || argv[i + 1] == nullptr || *argv[i + 1] == '\0') return UsageError("--module needs a module");
      line.module = argv[++i];
    } else if (argument.starts_with("--module=")) {
      const std::string_view module = argument.substr(std::string_view("--module=").size());
      if (module.empty()) return UsageError("--module needs a module");
      line.module = std::string(module);
    } else {
      return UsageError("unknown option '" + std::string(argument) + "'");
    }
  }
  return line;
}

std::string UsageText() {
  return "usage: tokradmin [--module MODULE]\n"
         "       tokradmin --list-modules | --help | --version\n"
         "  --module MODULE  use this PKCS#11 module instead of libtkrvx_p11.so: a file\n"
         "                   (a path) or the name of a module registered with p11-kit\n"
         "  --list-modules   print the modules registered with p11-kit, name and file\n"
         "  --help           print this text\n"
         "  --version        print the program's version\n";
}

int RunWithoutWindow(const CommandLine& line, std::ostream& out, std::ostream& err) {
  switch (line.action) {
    case CommandLine::Action::kHelp: out << UsageText(); return 0;
    case CommandLine::Action::kVersion: out << "tokradmin " << TOKRA_VERSION << "\n"; return 0;
    case CommandLine::Action::kListModules:
      for (const RegisteredModule& module : RegisteredModules()) out << module.name << '\t' << module.file << '\n';
      return 0;
    case CommandLine::Action::kUsageError: err << line.error << '\n' << UsageText(); return kUsageErrorStatus;
    // Nothing to do here: main starts the toolkit itself for kRun and calls this function only for
    // the other actions.
    case CommandLine::Action::kRun: break;
  }
  return 0;
}

}  // namespace tokra
