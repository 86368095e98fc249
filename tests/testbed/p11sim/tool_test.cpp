// SPDX-License-Identifier: Apache-2.0
// The p11sim tool against a scenario file, with and without a process that
// has the module loaded.
#include "module_fixture.h"
#include "shell_command.h"
#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace p11sim_test {
namespace {

using ToolRun = tokra_test::CommandRun;

// The input becomes the format string of the shell's printf, which turns a backslash and n into a
// newline, so it must hold no percent sign or single quote. The status is that of the tool, the
// last command in the pipe. With empty input there is no pipe and the tool inherits the standard
// input of the test.
ToolRun RunTool(const std::string& arguments, const std::string& input = "") {
  std::string command = std::string(P11SIM_TOOL) + " " + arguments;
  if (!input.empty()) command = "printf '" + input + "' | " + command;
  return tokra_test::RunCommand(command);
}

class Tool : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    file_ = directory_.File("demo.scenario");
    socket_ = directory_.File("control");
    // Children started by RunTool inherit this variable, so the tool and the module in this
    // process agree on one socket path.
    setenv(P11SIM_ENV_CONTROL, socket_.c_str(), 1);
  }

  void TearDown() override {
    ModuleTest::TearDown();
    // The environment belongs to the whole process, so the variable would otherwise carry over
    // into later tests.
    unsetenv(P11SIM_ENV_CONTROL);
  }

  // Restarts the module on the scenario file, with the control socket open.
  void Restart() {
    ASSERT_EQ(p11->C_Finalize(nullptr), CKR_OK);
    // The scenario is swapped while the module is finalized, so the next C_Initialize starts from
    // the new file.
    ASSERT_EQ(p11sim_load_scenario(file_.c_str()), CKR_OK);
    ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
  }

  TempDir directory_;
  std::string file_, socket_;
};

TEST_F(Tool, CreatesScenarioWithPinsFromStandardInput) {
  // A PIN long enough that the stored hex hashes cannot hold it by chance (a 4-digit one
  // turns up in about one file in 160).
  const std::string pin = "246813579024";
  // The first line of input is the SO PIN and the second the user PIN. The doubled backslash
  // reaches printf as a single one.
  ASSERT_EQ(RunTool("create " + file_ + " --slots 3 --tokens 2 --label Demo", "11223344\\n" + pin + "\\n").status, 0);
  Restart();
  CK_ULONG count = 0;
  ASSERT_EQ(p11->C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
  // Three slots were made but only two hold tokens, and CK_TRUE counts just those.
  EXPECT_EQ(count, 2u);
  CK_TOKEN_INFO info = TokenInfo(1);
  // The tool adds a number to the label, so the second token, in slot 1, is "Demo 2". The seventh
  // character must be padding, which rules out a longer number.
  EXPECT_EQ(std::string(info.label, info.label + 7), "Demo 2 ");
  CK_SESSION_HANDLE session = Open();
  EXPECT_EQ(Login(session, CKU_USER, pin), CKR_OK);
  std::ifstream in(file_);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find(pin), std::string::npos);  // only hashes are stored
}

TEST_F(Tool, NumbersSlotsFromTheGivenId) {
  // Blank tokens have no PINs, so nothing is piped in.
  ASSERT_EQ(RunTool("create " + file_ + " --slots 2 --first-slot 1 --blank").status, 0);
  Restart();
  CK_SLOT_ID ids[2] = {};
  CK_ULONG count = 2;
  ASSERT_EQ(p11->C_GetSlotList(CK_FALSE, ids, &count), CKR_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(ids[0], 1u);
  EXPECT_EQ(ids[1], 2u);
  EXPECT_EQ(TokenInfo(1).flags & CKF_TOKEN_INITIALIZED, 0u);
}

TEST_F(Tool, RefusesBadCreateInput) {
  EXPECT_NE(RunTool("create " + file_, "123\\n4567\\n").status, 0);  // SO PIN too short
  EXPECT_NE(RunTool("create " + file_, "").status, 0);
  // Two tokens do not fit into one slot.
  EXPECT_NE(RunTool("create " + file_ + " --slots 1 --tokens 2 --blank").status, 0);
  EXPECT_NE(RunTool("frobnicate " + file_).status, 0);
}

TEST_F(Tool, SendsCommandsToTheRunningProcess) {
  ASSERT_EQ(RunTool("create " + file_, "11223344\\n2468\\n").status, 0);
  Restart();
  CK_SESSION_HANDLE session = Open();
  ASSERT_EQ(Login(session, CKU_USER, "2468"), CKR_OK);
  ToolRun expire = RunTool("send " + file_ + " expire 0");
  EXPECT_EQ(expire.status, 0) << expire.output;
  EXPECT_EQ(aux->CheckLoginTimeout(0), CKR_OK);
  // The tool is a separate process, so this reaches the module in the test only through the
  // control socket. The event read next, without blocking, shows that it took effect here.
  EXPECT_EQ(RunTool("send " + file_ + " remove 0").status, 0);
  CK_SLOT_ID slot = 99;
  ASSERT_EQ(p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr), CKR_OK);
  EXPECT_EQ(slot, 0u);
  ToolRun show = RunTool("show " + file_);
  EXPECT_NE(show.output.find("slot 0: no token"), std::string::npos) << show.output;
  // The scenario has no slot 7, so the refusal must come back to the tool as status 1 with an
  // error text.
  ToolRun refused = RunTool("send " + file_ + " insert 7");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("error"), std::string::npos);
}

TEST_F(Tool, AppliesLastingCommandsToTheFileWhenNoProcessListens) {
  ASSERT_EQ(RunTool("create " + file_, "11223344\\n2468\\n").status, 0);
  // The module has not been restarted with the control socket open, so nobody listens and the tool
  // changes the file itself.
  EXPECT_EQ(RunTool("send " + file_ + " remove 0").status, 0);
  EXPECT_EQ(RunTool("send " + file_ + " label 1 Spare").status, 1);  // no token in slot 1
  EXPECT_EQ(RunTool("send " + file_ + " expire 0").status, 1);       // needs a live login
  Restart();
  CK_SLOT_INFO info{};
  ASSERT_EQ(p11->C_GetSlotInfo(0, &info), CKR_OK);
  // Restart read the file again, so the missing token proves that the removal was saved.
  EXPECT_EQ(info.flags & CKF_TOKEN_PRESENT, 0u);
}

}  // namespace
}  // namespace p11sim_test
