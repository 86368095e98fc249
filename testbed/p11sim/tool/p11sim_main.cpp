// SPDX-License-Identifier: Apache-2.0
// p11sim: creates scenarios for the stand-in PKCS#11 module and sends control
// commands to a process that has it loaded.
#include "module/command.h"
#include "module/object_rules.h"
#include "p11sim_control.h"
#include "scenario/pin_hash.h"
#include "scenario/scenario_file.h"
#include "scenario/text_codec.h"
#include "tool/control_client.h"
#include "tool/put_objects.h"
#include "tool/secret_line.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr char kUsage[] =
    "usage:\n"
    "  p11sim create FILE [--slots N] [--tokens N] [--first-slot ID] [--label TEXT] [--blank]\n"
    "      Writes a new scenario: N slots numbered from ID (default 0), tokens in\n"
    "      the first ones. Unless --blank, the tokens are initialised with the SO\n"
    "      PIN and the user PIN read as two lines from standard input.\n"
    "  p11sim send FILE COMMAND...\n"
    "      Sends a control command to the process that has FILE loaded. With no\n"
    "      such process, commands that last are applied to FILE itself.\n"
    "  p11sim put FILE SLOT [--certificate PATH] [--key PATH] [--data PATH] [--label TEXT]\n"
    "                       [--id TEXT] [--application TEXT] [--private]\n"
    "      Stores objects on the token of SLOT in FILE while no process uses it: a\n"
    "      certificate (DER or PEM), an RSA key pair from an unencrypted private key\n"
    "      (DER or PEM; it must match the certificate when both are given) as private\n"
    "      and public key object, a data object holding the bytes of a file (private\n"
    "      with --private). Certificate and keys share the ID (default: the hex SHA-1\n"
    "      of the public key) and the label (default: the certificate's common name).\n"
    "  p11sim show FILE\n"
    "      Prints the slots and tokens of FILE (or of the process using it).\n"
    "  p11sim --help\n"
    "commands: insert SLOT | remove SLOT | expire SLOT | logout SLOT | event SLOT CODE\n"
    "          label SLOT TEXT | init SLOT TEXT | fail FUNCTION RV CALLS\n"
    "          fail-slot-info SLOT RV | fail-token-info SLOT RV | time-scale SECONDS\n"
    "          advance SECONDS | state\n";

// Returns 2 for a wrong command line, which scripts can tell from the 1 returned when the work
// itself fails.
int Usage() {
  std::cerr << kUsage;
  return 2;
}

// The defaults give two slots with a token in the first, so a plain create also yields an empty
// slot.
struct CreateOptions {
  unsigned slots = 2;
  unsigned tokens = 1;
  CK_SLOT_ID firstSlot = 0;
  std::string label = "Tokra Token";
  bool blank = false;
};

// Returns false for anything it can't accept, and the caller then prints the usage text. An option
// that needs a value but stands last has hasValue false, matches no branch and ends in the final
// else.
bool ParseCreateOptions(const std::vector<std::string>& args, CreateOptions& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool hasValue = i + 1 < args.size();
    if (arg == "--blank") {
      options.blank = true;
    } else if ((arg == "--slots" || arg == "--tokens") && hasValue) {
      auto number = p11sim::ParseNumber(args[++i]);
      // The limit of 64 holds for slots and tokens alike. Zero passes here; the check after the
      // loop refuses it for slots but allows it for tokens.
      if (!number || *number > 64) return false;
      (arg == "--slots" ? options.slots : options.tokens) = static_cast<unsigned>(*number);
    } else if (arg == "--first-slot" && hasValue) {
      auto number = p11sim::ParseNumber(args[++i]);
      // With the first ID held to 32 bits and at most 64 slots, firstSlot + i can't wrap in a
      // 64-bit CK_SLOT_ID.
      if (!number || *number > UINT32_MAX) return false;
      options.firstSlot = *number;
    } else if (arg == "--label" && hasValue) {
      options.label = args[++i];
      // A PKCS#11 token label is a fixed field of 32 bytes, so a longer text is refused here
      // instead of being cut.
      if (options.label.size() > 32) return false;
    } else {
      return false;
    }
  }
  // Slots and tokens are compared only after the loop, so their options may come in either order.
  // "--tokens 3" alone fails against the default of 2 slots, while "--slots 1" alone passes with
  // its default single token.
  return options.slots >= 1 && options.tokens <= options.slots;
}

int Create(const std::string& path, const std::vector<std::string>& args) {
  CreateOptions options;
  if (!ParseCreateOptions(args, options)) return Usage();
  p11sim::Scenario scenario;
  for (unsigned i = 0; i < options.slots; ++i) scenario.AddSlot(options.firstSlot + i);
  std::string soHash, userHash;
  if (!options.blank && options.tokens > 0) {
    p11sim::SecretLine soPin, userPin;
    if (!soPin.Read(std::cin) || !userPin.Read(std::cin)) {
      std::cerr << "p11sim: expected the SO PIN and the user PIN on standard input\n";
      return 1;
    }
    p11sim::TokenState limits;
    for (const p11sim::SecretLine* pin : {&soPin, &userPin}) {
      if (pin->size() < limits.minPinLen || pin->size() > limits.maxPinLen) {
        std::cerr << "p11sim: PINs must have " << limits.minPinLen << " to " << limits.maxPinLen << " characters\n";
        return 1;
      }
    }
    soHash = p11sim::HashPin(soPin.data(), soPin.size());
    userHash = p11sim::HashPin(userPin.data(), userPin.size());
  }
  for (unsigned id = 0; id < options.tokens; ++id) {
    p11sim::SlotState& slot = scenario.slots[id];
    slot.token = p11sim::MakeBlankToken(slot.id);
    slot.tokenPresent = true;
    if (options.blank) continue;
    p11sim::TokenState& token = *slot.token;
    std::string label = id == 0 ? options.label : options.label + " " + std::to_string(id + 1);
    token.label = p11sim::MakeLabel(label.substr(0, 32));
    token.initialized = true;
    token.soPin = {soHash, p11sim::kDefaultSoTries, p11sim::kDefaultSoTries};
    token.userPin = {userHash, p11sim::kDefaultUserTries, p11sim::kDefaultUserTries};
  }
  std::string error;
  if (!p11sim::SaveScenarioFile(path, scenario, error)) {
    std::cerr << "p11sim: " << error << "\n";
    return 1;
  }
  return 0;
}

// Declared ahead of its definition because Put needs it first.
std::string SocketPath(const std::string& scenarioPath);

// Returns the exit code so that a caller can print the message and leave in one statement.
int PutFailure(const std::string& text) {
  std::cerr << "p11sim: " << text << "\n";
  return 1;
}

int Put(const std::string& path, const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const auto slotId = p11sim::ParseNumber(args[0]);
  p11sim::PutOptions options;
  if (!slotId || !p11sim::ParsePutOptions({args.begin() + 1, args.end()}, options)) return Usage();
  std::string reply;
  if (p11sim::SendControlCommand(SocketPath(path), "state", reply) != p11sim::SendResult::kNobodyListening) {
    return PutFailure(path + " is in use; put objects while no process has it loaded");
  }
  p11sim::Scenario scenario;
  std::string error;
  if (!p11sim::LoadScenarioFile(path, scenario, error)) return PutFailure(error);
  p11sim::SlotState* slot = scenario.FindSlot(*slotId);
  if (slot == nullptr || !slot->token) return PutFailure("slot " + args[0] + " has no token");
  std::vector<p11sim::AttributeList> objects;
  if (const std::string failure = p11sim::CollectObjects(options, objects); !failure.empty())
    return PutFailure(failure);
  p11sim::TokenState& token = *slot->token;
  for (const p11sim::AttributeList& attributes : objects) {
    p11sim::StoredObject object;
    if (CK_RV rv = p11sim::BuildObject(attributes, {token.minRsaKeyBits, token.maxRsaKeyBits}, object); rv != CKR_OK) {
      return PutFailure("the token refuses the object (CK_RV " + std::to_string(rv) + ")");
    }
    token.objects.push_back(std::move(object));
  }
  if (!p11sim::SaveScenarioFile(path, scenario, error)) return PutFailure(error);
  return 0;
}

std::string SocketPath(const std::string& scenarioPath) {
  // A set variable replaces the default for whatever scenario is named, and an empty one counts as
  // unset. By default "a.scn" leads to "a.scn.ctl".
  const char* configured = std::getenv(P11SIM_ENV_CONTROL);
  return configured && *configured ? configured : scenarioPath + ".ctl";
}

int Report(const std::string& reply) {
  // rfind with start position 0 can match only at the beginning, so a reply that merely contains
  // "error" further on is still a success.
  bool failed = reply.rfind("error", 0) == 0;
  (failed ? std::cerr : std::cout) << reply << "\n";
  return failed ? 1 : 0;
}

int Send(const std::string& path, const std::string& line) {
  std::string reply;
  switch (p11sim::SendControlCommand(SocketPath(path), line, reply)) {
    case p11sim::SendResult::kAnswered: return Report(reply);
    case p11sim::SendResult::kFailed: std::cerr << "p11sim: the control channel did not answer\n"; return 1;
    case p11sim::SendResult::kNobodyListening: break;
  }
  if (line != "state" && !p11sim::IsLastingCommand(line)) {
    std::cerr << "p11sim: '" << line << "' needs a running process using " << path << "\n";
    return 1;
  }
  if (p11sim_load_scenario(path.c_str()) != CKR_OK) {
    std::cerr << "p11sim: cannot load " << path << "\n";
    return 1;
  }
  p11sim::RunCommand(line, reply);  // saved to the file by the module itself
  return Report(reply);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (args.size() < 2) return Usage();
  const std::string& verb = args[0];
  const std::string& path = args[1];
  std::vector<std::string> rest(args.begin() + 2, args.end());
  if (verb == "create") return Create(path, rest);
  if (verb == "put") return Put(path, rest);
  // Showing a scenario is the same as sending "state", so it also works with or without a running
  // process.
  if (verb == "show" && rest.empty()) return Send(path, "state");
  if (verb == "send" && !rest.empty()) {
    std::string line;
    // Puts the words back together with single blanks, so the arguments label 0 My Token become
    // the line "label 0 My Token".
    for (const std::string& word : rest) line += (line.empty() ? "" : " ") + word;
    return Send(path, line);
  }
  return Usage();
}
