// SPDX-License-Identifier: Apache-2.0
// tokradmin's command line, read without a display.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "token/module_registry.h"
#include "token/return_value_name.h"

namespace {

using tokra::CommandLine;

// Checks how arguments become a CommandLine, what RunWithoutWindow prints and returns for the
// actions that need no window, and how module names and return values are turned into text. The
// parsing cases are a table of arguments with the expected action, module and error. The run tests
// parse and run in one step through RunLine, with string streams in place of the standard ones.
struct LineCase {
  const char* name;
  std::vector<const char*> arguments;  // after the program's name
  CommandLine::Action action;
  const char* module;  // null: none chosen
  const char* error;   // the usage error's line, if any
};

// Parsing stops at --help, so the unknown option after it does no harm. "--module=" with nothing
// behind the sign is the same error as "--module" at the end of the line, not a choice of an empty
// name.
const LineCase kLineCases[] = {
    {"NoOptionRuns", {}, CommandLine::Action::kRun, nullptr, ""},
    {"ModuleWithItsValue",
     {"--module", "/usr/lib/softhsm/libsofthsm2.so"},
     CommandLine::Action::kRun,
     "/usr/lib/softhsm/libsofthsm2.so",
     ""},
    {"ModuleJoinedToItsValue", {"--module=softhsm2"}, CommandLine::Action::kRun, "softhsm2", ""},
    {"ListModules", {"--list-modules"}, CommandLine::Action::kListModules, nullptr, ""},
    {"Help", {"--help"}, CommandLine::Action::kHelp, nullptr, ""},
    {"HelpWinsOverWhatFollows", {"--help", "--bogus"}, CommandLine::Action::kHelp, nullptr, ""},
    {"Version", {"--version"}, CommandLine::Action::kVersion, nullptr, ""},
    {"UnknownOption", {"--bogus"}, CommandLine::Action::kUsageError, nullptr, "tokradmin: unknown option '--bogus'"},
    {"StrayArgument", {"extra"}, CommandLine::Action::kUsageError, nullptr, "tokradmin: unknown option 'extra'"},
    {"ModuleWithoutValue",
     {"--module"},
     CommandLine::Action::kUsageError,
     nullptr,
     "tokradmin: --module needs a module"},
    {"ModuleWithEmptyValue",
     {"--module="},
     CommandLine::Action::kUsageError,
     nullptr,
     "tokradmin: --module needs a module"},
};

class CommandLineParsing : public testing::TestWithParam<LineCase> {};

TEST_P(CommandLineParsing, GivesTheActionTheModuleAndTheError) {
  // The parser gets the arguments as main does, with the program's name at index 0, so argc is one
  // more than the case's list: 3 for "--module" with its value.
  std::vector<const char*> argv{"tokradmin"};
  argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  const CommandLine line = tokra::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(line.action, GetParam().action);
  EXPECT_EQ(line.module.has_value(), GetParam().module != nullptr);
  // When only one side has a module, the check above has already failed; the condition keeps the
  // comparison from reading an empty optional or a null pointer.
  if (line.module && GetParam().module != nullptr) {
    EXPECT_EQ(*line.module, GetParam().module);
  }
  EXPECT_EQ(line.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, CommandLineParsing, testing::ValuesIn(kLineCases),
                         [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

struct LineRun {
  int status;
  std::string out;
  std::string err;
};

// Takes the arguments without the program's name and puts it in front itself. The two outputs are
// kept apart, so a test can tell standard output from standard error.
LineRun RunLine(std::vector<const char*> argv) {
  argv.insert(argv.begin(), "tokradmin");
  std::ostringstream out, err;
  const int status =
      tokra::RunWithoutWindow(tokra::ParseCommandLine(static_cast<int>(argv.size()), argv.data()), out, err);
  return {status, out.str(), err.str()};
}

TEST(CommandLineRun, AnUnknownOptionGivesOneLineAndTheUsageOnStandardErrorAndStatus2) {
  const LineRun run = RunLine({"--bogus"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  // The whole text is compared: the error line, its line break, and the usage directly after it.
  EXPECT_EQ(run.err, "tokradmin: unknown option '--bogus'\n" + tokra::UsageText());
}

TEST(CommandLineRun, HelpPrintsTheUsageNamingEveryOption) {
  const LineRun run = RunLine({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, tokra::UsageText());
  // A new option has to be added here as well, or its absence from the usage goes unnoticed.
  for (const char* option : {"--module", "--list-modules", "--help", "--version"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
}

TEST(CommandLineRun, VersionPrintsTheProgramsVersion) {
  const LineRun run = RunLine({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string("tokradmin ") + TOKRA_VERSION + "\n");
}

// A registered name is resolved through p11-kit (the end-to-end case registers one); a
// path, or a name nobody registered, goes to the loader as it is.
TEST(ModuleFileFor, APathOrAnUnregisteredNameIsLeftToTheLoader) {
  EXPECT_EQ(tokra::ModuleFileFor("/usr/lib/softhsm/libsofthsm2.so"), "/usr/lib/softhsm/libsofthsm2.so");
  EXPECT_EQ(tokra::ModuleFileFor("./libtkrvx_p11.so"), "./libtkrvx_p11.so");
  // Relies on no module being registered with p11-kit under this name on the machine that runs the
  // test.
  EXPECT_EQ(tokra::ModuleFileFor("no-such-registration"), "no-such-registration");
}

struct NameCase {
  CK_RV rv;
  const char* name;
};

TEST(ReturnValueName, NamesStandardValuesAndShowsOthersInHex) {
  // A value without a standard name appears in hex, and one at or above CKR_VENDOR_DEFINED as the
  // distance from it, so adding 7 gives "CKR_VENDOR_DEFINED+0x7".
  const NameCase cases[] = {{CKR_OK, "CKR_OK"},
                            {CKR_DEVICE_ERROR, "CKR_DEVICE_ERROR"},
                            {CKR_PIN_INCORRECT, "CKR_PIN_INCORRECT"},
                            {CKR_CRYPTOKI_ALREADY_INITIALIZED, "CKR_CRYPTOKI_ALREADY_INITIALIZED"},
                            {0x1234, "0x1234"},
                            {CKR_VENDOR_DEFINED + 7, "CKR_VENDOR_DEFINED+0x7"}};
  for (const NameCase& c : cases) EXPECT_EQ(tokra::ReturnValueName(c.rv), c.name);
}

}  // namespace
