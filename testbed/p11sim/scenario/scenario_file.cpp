// SPDX-License-Identifier: Apache-2.0
#include "scenario_file.h"

#include "text_codec.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace p11sim {

namespace {

// Turns a Scenario into its text form and back, and moves that text to and from disk. Saving runs
// through FormatScenario, which emits the global entries, then each slot followed by its token and
// that token's objects. Loading runs through ParseScenario to ScenarioParser, which takes one line
// at a time and remembers the current section and slot, so a slot must come before its token and a
// token before its objects. Parsing fills a separate Scenario that replaces the caller's only once
// the whole text is accepted. Keys written on one side need a matching case on the other.
constexpr size_t kMaxFileSize = 16 * 1024 * 1024;
constexpr uint32_t kMaxTries = 100;
constexpr uint32_t kMaxLoginTimeout = 240;

// The longest result is "0x", 16 digits and the terminating NUL, 19 bytes, so the buffer holds any
// number. There is no padding: 160 gives 0xa0, which ParseNumber reads back.
std::string Hex(uint64_t number) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(number));
  return text;
}

// std::to_string takes the bytes as integers, so they print as numbers and not as characters. The
// minor part is a whole number: {1, 10} gives 1.10, which is not 1.1.
std::string VersionText(CK_VERSION version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor);
}

// The token header has to go out before the object headers, because ParseSection refuses an object
// whose slot has no token yet.
void FormatToken(std::ostringstream& out, CK_SLOT_ID slot, const TokenState& token) {
  out << "\n[token " << slot << "]\n";
  out << "label = " << PercentEncode(LabelText(token.label)) << "\n";
  out << "model = " << PercentEncode(token.model) << "\n";
  out << "serial = " << PercentEncode(token.serial) << "\n";
  out << "manufacturer = " << PercentEncode(token.manufacturer) << "\n";
  out << "hardware_version = " << VersionText(token.hardwareVersion) << "\n";
  out << "firmware_version = " << VersionText(token.firmwareVersion) << "\n";
  out << "initialized = " << token.initialized << "\n";
  out << "write_protected = " << token.writeProtected << "\n";
  out << "pin_length = " << token.minPinLen << " " << token.maxPinLen << "\n";
  // A PIN without a hash gets no line, since PinHash refuses an empty value on the way back in.
  // The hash is written unescaped and read the same way.
  if (!token.soPin.hash.empty()) out << "so_pin = " << token.soPin.hash << "\n";
  out << "so_tries = " << token.soPin.triesLeft << " " << token.soPin.maxTries << "\n";
  if (!token.userPin.hash.empty()) out << "user_pin = " << token.userPin.hash << "\n";
  out << "user_tries = " << token.userPin.triesLeft << " " << token.userPin.maxTries << "\n";
  out << "memory = " << token.totalPublicMemory << " " << token.totalPrivateMemory << "\n";
  out << "rsa_key_bits = " << token.minRsaKeyBits << " " << token.maxRsaKeyBits << "\n";
  out << "sessions = " << token.maxSessions << " " << token.maxRwSessions << "\n";
  for (const StoredObject& object : token.objects) {
    out << "\n[object " << slot << "]\n";
    for (const auto& [type, bytes] : object.attributes) out << Hex(type) << " = " << HexEncode(bytes) << "\n";
  }
}

// Reads one scenario text. Each setter returns false for a value it refuses.
class ScenarioParser {
 public:
  explicit ScenarioParser(Scenario& scenario) : scenario_(scenario) {}

  bool Parse(std::string_view text, std::string& error) {
    size_t lineNumber = 0;
    while (!text.empty()) {
      // For "a = 1\nb = 2" the first pass finds the break at 5 and drops 6 characters; the second
      // finds none, takes "b = 2" whole and empties the text. A missing final newline is therefore
      // accepted.
      size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      ++lineNumber;
      // Files with CRLF line ends would otherwise carry the '\r' into the value, or hide the ']'
      // of a section header.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!ParseLine(line)) {
        error = "line " + std::to_string(lineNumber) + ": " + (problem_.empty() ? "invalid entry" : problem_);
        return false;
      }
    }
    return true;
  }

 private:
  enum class Section { kGlobal, kSlot, kToken, kObject };

  bool ParseLine(std::string_view line) {
    size_t first = line.find_first_not_of(" \t");
    // A '#' starts a comment only as the first non-blank character; further along the line it
    // belongs to the value.
    if (first == std::string_view::npos || line[first] == '#') return true;
    line.remove_prefix(first);
    if (line.front() == '[') return ParseSection(line);
    // The first " = " splits the line, so "label = a = b" has the key "label" and the value "a =
    // b". Blanks after the separator are kept as part of the value.
    size_t equals = line.find(" = ");
    std::string_view key = line.substr(0, equals);
    std::string_view value;
    if (equals == std::string_view::npos) {
      // "key =" with nothing after it: an empty value.
      if (line.size() < 2 || line.substr(line.size() - 2) != " =") return Fail("expected 'key = value'");
      key = line.substr(0, line.size() - 2);
    } else {
      value = line.substr(equals + 3);
    }
    switch (section_) {
      case Section::kGlobal: return GlobalEntry(key, value);
      case Section::kSlot: return SlotEntry(key, value);
      case Section::kToken: return TokenEntry(key, value);
      case Section::kObject: return ObjectEntry(key, value);
    }
    return false;
  }

  bool ParseSection(std::string_view line) {
    // A lone "[" fails here too, so the line has at least two characters when both brackets are
    // cut off below. Blanks after the ']' are refused.
    if (line.back() != ']') return Fail("unterminated section");
    auto words = SplitWords(line.substr(1, line.size() - 2));
    if (words.size() != 2) return Fail("expected '[kind id]'");
    auto id = ParseNumber(words[1]);
    if (!id) return Fail("bad slot id");
    if (words[0] == "slot") {
      if (scenario_.FindSlot(*id)) return Fail("slot defined twice");
      // slot_ is set again by every header, so it does not have to survive a later AddSlot that
      // might move the slots.
      slot_ = &scenario_.AddSlot(*id);
      section_ = Section::kSlot;
      return true;
    }
    // The slot is looked up before the kind is checked, so an unknown kind naming an undefined
    // slot is reported as the undefined slot.
    slot_ = scenario_.FindSlot(*id);
    if (!slot_) return Fail("section for an undefined slot");
    if (words[0] == "token") {
      if (slot_->token) return Fail("token defined twice");
      slot_->token.emplace();
      section_ = Section::kToken;
      return true;
    }
    if (words[0] == "object") {
      if (!slot_->token) return Fail("object before its token");
      // Each header starts a new object, even when it names the same slot as the one before;
      // ObjectEntry then fills the last object in the list.
      slot_->token->objects.emplace_back();
      section_ = Section::kObject;
      return true;
    }
    return Fail("unknown section");
  }

  bool GlobalEntry(std::string_view key, std::string_view value) {
    if (key == "seconds_per_minute") return Number(value, 1, 3600, scenario_.secondsPerMinute);
    if (key == "fault") {
      auto words = SplitWords(value);
      FunctionFault fault;
      if (words.size() != 3) return Fail("expected 'fault = function rv calls'");
      // A count of 0 is accepted here, but FormatScenario leaves such a fault out when it writes
      // the scenario.
      if (!Rv(words[1], fault.rv) || !Number(words[2], 0, UINT32_MAX, fault.calls)) return false;
      // A second fault line for the same function replaces the first. The name itself is not
      // checked.
      scenario_.faults[std::string(words[0])] = fault;
      return true;
    }
    return Fail("unknown key");
  }

  bool SlotEntry(std::string_view key, std::string_view value) {
    SlotState& slot = *slot_;
    if (key == "description") return Text(value, 64, slot.description);
    if (key == "manufacturer") return Text(value, 32, slot.manufacturer);
    if (key == "hardware_version") return Version(value, slot.hardwareVersion);
    if (key == "firmware_version") return Version(value, slot.firmwareVersion);
    if (key == "token_present") return Flag(value, slot.tokenPresent);
    if (key == "login_timeout") {
      uint32_t minutes = 0;
      if (!Number(value, 0, kMaxLoginTimeout, minutes)) return false;
      // The cast loses nothing, because Number has already limited the value to 240; a limit above
      // 255 would need a wider field.
      slot.loginTimeoutMinutes = static_cast<uint8_t>(minutes);
      return true;
    }
    if (key == "slot_info_fault") return Rv(value, slot.slotInfoFault);
    if (key == "token_info_fault") return Rv(value, slot.tokenInfoFault);
    return Fail("unknown key");
  }

  bool TokenEntry(std::string_view key, std::string_view value) {
    TokenState& token = *slot_->token;
    if (key == "label") {
      std::string text;
      // The length is checked on the decoded text before MakeLabel turns it into the form the
      // token stores.
      if (!Text(value, 32, text)) return false;
      token.label = MakeLabel(text);
      return true;
    }
    if (key == "model") return Text(value, 16, token.model);
    if (key == "serial") return Text(value, 16, token.serial);
    if (key == "manufacturer") return Text(value, 32, token.manufacturer);
    if (key == "hardware_version") return Version(value, token.hardwareVersion);
    if (key == "firmware_version") return Version(value, token.firmwareVersion);
    if (key == "initialized") return Flag(value, token.initialized);
    if (key == "write_protected") return Flag(value, token.writeProtected);
    if (key == "pin_length") return Pair(value, 1, 255, token.minPinLen, token.maxPinLen);
    if (key == "so_pin") return PinHash(value, token.soPin.hash);
    if (key == "user_pin") return PinHash(value, token.userPin.hash);
    if (key == "so_tries") return Tries(value, token.soPin);
    if (key == "user_tries") return Tries(value, token.userPin);
    // The two numbers are separate totals, not a minimum and a maximum, so the order check is
    // turned off.
    if (key == "memory") return Pair(value, 0, UINT32_MAX, token.totalPublicMemory, token.totalPrivateMemory, false);
    if (key == "rsa_key_bits") return Pair(value, 256, 16384, token.minRsaKeyBits, token.maxRsaKeyBits);
    if (key == "sessions") return Pair(value, 1, 1024, token.maxSessions, token.maxRwSessions, false);
    return Fail("unknown key");
  }

  bool ObjectEntry(std::string_view key, std::string_view value) {
    auto type = ParseNumber(key);
    // An empty value decodes to zero bytes and gives an attribute with an empty value. An odd
    // number of digits or a non-hex character refuses the line.
    auto bytes = HexDecode(value);
    if (!type || *type > UINT32_MAX || !bytes) return Fail("expected 'type = hex value'");
    auto& attributes = slot_->token->objects.back().attributes;
    // Duplicates are found by number and not by spelling: "0x10" and "16" name the same type, and
    // the second one fails.
    if (!attributes.emplace(static_cast<CK_ATTRIBUTE_TYPE>(*type), std::move(*bytes)).second) {
      return Fail("attribute given twice");
    }
    return true;
  }

  bool Fail(std::string problem) {
    problem_ = std::move(problem);
    return false;
  }

  bool Number(std::string_view text, uint64_t low, uint64_t high, uint32_t& out) {
    auto number = ParseNumber(text);
    if (!number || *number < low || *number > high) return Fail("number out of range");
    out = static_cast<uint32_t>(*number);
    return true;
  }

  bool Rv(std::string_view text, CK_RV& out) {
    auto number = ParseNumber(text);
    // The limit is 32 bits even where CK_RV is wider, so a file means the same on platforms with a
    // 4-byte CK_ULONG.
    if (!number || *number > UINT32_MAX) return Fail("bad result code");
    out = static_cast<CK_RV>(*number);
    return true;
  }

  bool Flag(std::string_view text, bool& out) {
    if (text != "0" && text != "1") return Fail("expected 0 or 1");
    out = text == "1";
    return true;
  }

  bool Text(std::string_view text, size_t maxLen, std::string& out) {
    auto decoded = PercentDecode(text);
    // maxLen counts decoded bytes, so "%25" uses up one of them and not three.
    if (!decoded || decoded->size() > maxLen) return Fail("bad or too long text");
    out = std::move(*decoded);
    return true;
  }

  bool Version(std::string_view text, CK_VERSION& out) {
    size_t dot = text.find('.');
    uint32_t major = 0, minor = 0;
    // Only the first dot splits, so "1.2.3" leaves "2.3" for the minor part, which ParseNumber
    // refuses. The message below replaces the one Number has set.
    if (dot == std::string_view::npos || !Number(text.substr(0, dot), 0, 255, major) ||
        !Number(text.substr(dot + 1), 0, 255, minor)) {
      return Fail("expected version 'major.minor'");
    }
    out = {static_cast<CK_BYTE>(major), static_cast<CK_BYTE>(minor)};
    return true;
  }

  bool Pair(std::string_view text, uint64_t low, uint64_t high, uint32_t& first, uint32_t& second,
            bool ordered = true) {
    auto words = SplitWords(text);
    // first may already be changed when the second number is refused. That does no harm, because
    // ParseScenario drops the whole parsed scenario on failure.
    if (words.size() != 2 || !Number(words[0], low, high, first) || !Number(words[1], low, high, second)) {
      return Fail("expected two numbers in range");
    }
    // "4 16" passes and "16 4" fails; equal numbers are allowed.
    if (ordered && first > second) return Fail("minimum above maximum");
    return true;
  }

  // "left maximum"; 0 0 for a PIN never set.
  bool Tries(std::string_view text, PinState& pin) { return Pair(text, 0, kMaxTries, pin.triesLeft, pin.maxTries); }

  bool PinHash(std::string_view text, std::string& out) {
    // Blanks are refused, but the hash format is not examined here, so a malformed hash gets past
    // the parser.
    if (text.empty() || text.find_first_of(" \t") != std::string_view::npos) return Fail("bad PIN hash");
    out = std::string(text);
    return true;
  }

  Scenario& scenario_;
  // Entries before the first header are global ones. No header leads back to this state, so global
  // entries cannot follow a slot.
  Section section_ = Section::kGlobal;
  // Null until the first header. The slot, token and object handlers use it unchecked, which holds
  // because section_ leaves kGlobal only after slot_ has been set.
  SlotState* slot_ = nullptr;
  std::string problem_;
};

}  // namespace

std::string FormatScenario(const Scenario& scenario) {
  std::ostringstream out;
  out << "# p11sim scenario\n";
  out << "seconds_per_minute = " << scenario.secondsPerMinute << "\n";
  for (const auto& [name, fault] : scenario.faults) {
    // A fault with no calls left has no effect to keep, so it is dropped from the text.
    if (fault.calls > 0) out << "fault = " << name << " " << Hex(fault.rv) << " " << fault.calls << "\n";
  }
  for (const SlotState& slot : scenario.slots) {
    out << "\n[slot " << slot.id << "]\n";
    out << "description = " << PercentEncode(slot.description) << "\n";
    out << "manufacturer = " << PercentEncode(slot.manufacturer) << "\n";
    out << "hardware_version = " << VersionText(slot.hardwareVersion) << "\n";
    out << "firmware_version = " << VersionText(slot.firmwareVersion) << "\n";
    // Present without a token is written as 0; a 1 would make ParseScenario create a blank token
    // on loading. A token that is not present is still written in full below, so its state
    // survives.
    out << "token_present = " << (slot.tokenPresent && slot.token) << "\n";
    // The field is a uint8_t, which a stream would print as a character; unsigned makes it a
    // number.
    out << "login_timeout = " << unsigned{slot.loginTimeoutMinutes} << "\n";
    out << "slot_info_fault = " << Hex(slot.slotInfoFault) << "\n";
    out << "token_info_fault = " << Hex(slot.tokenInfoFault) << "\n";
    if (slot.token) FormatToken(out, slot.id, *slot.token);
  }
  return out.str();
}

bool ParseScenario(std::string_view text, Scenario& scenario, std::string& error) {
  Scenario parsed;
  if (!ScenarioParser(parsed).Parse(text, error)) return false;
  for (SlotState& slot : parsed.slots) {
    // This has to wait until all lines are read, since a slot's token section may come any
    // distance after its token_present entry.
    if (slot.tokenPresent && !slot.token) slot.token = MakeBlankToken(slot.id);
  }
  scenario = std::move(parsed);
  return true;
}

bool LoadScenarioFile(const std::string& path, Scenario& scenario, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  char chunk[8192];
  // The last, short read sets the fail state yet still delivers bytes, so gcount decides whether
  // the loop goes on. The next read delivers none and ends it.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text.append(chunk, static_cast<size_t>(in.gcount()));
    // Checking after every chunk bounds the memory used: the text exceeds the limit by at most one
    // chunk before the load is given up.
    if (text.size() > kMaxFileSize) {
      error = path + ": file too large";
      return false;
    }
  }
  if (!ParseScenario(text, scenario, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool SaveScenarioFile(const std::string& path, const Scenario& scenario, std::string& error) {
  // The process id keeps two processes that save the same path from writing into one temporary
  // file. It stays in the same directory because rename cannot cross file systems.
  std::string temporary = path + ".tmp" + std::to_string(getpid());
  std::string text = FormatScenario(scenario);
  // Owner only: the file holds the PIN hashes.
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = temporary + ": " + std::strerror(errno);
    return false;
  }
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t written = write(fd, rest.data(), rest.size());
    // A signal before any byte was written is no error, so the write is repeated. A short write
    // simply leaves the remainder in rest for the next pass.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    rest.remove_prefix(static_cast<size_t>(written));
  }
  // close comes first in the condition so that the descriptor is released even after a failed
  // write. Its result counts because some file systems report write errors only then.
  if (close(fd) != 0 || !rest.empty()) {
    error = temporary + ": cannot write";
    std::remove(temporary.c_str());
    return false;
  }
  // rename replaces the target in one step, so a reader opening path gets either the old text or
  // the new one, never half of it.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    // The message is built before the temporary file is removed, since that call may change errno.
    error = path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace p11sim
