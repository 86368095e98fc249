// SPDX-License-Identifier: Apache-2.0
#include "module/command.h"

#include "module/module.h"
#include "scenario/text_codec.h"

#include <algorithm>
#include <array>
#include <optional>

namespace p11sim {

namespace {

struct Arguments {
  std::vector<std::string_view> words;
  std::string_view rest;  // text after the slot number, for labels

  // Empty both for an index past the end and for a word that ParseNumber rejects, so callers need
  // no count check first.
  std::optional<uint64_t> Number(size_t index) const {
    return index < words.size() ? ParseNumber(words[index]) : std::nullopt;
  }
};

Arguments Split(std::string_view line) {
  Arguments arguments{SplitWords(line), {}};
  if (arguments.words.size() >= 2) {
    // The words point into line, so the end of the slot word marks where the rest starts. With two
    // blanks after the slot number, one is removed and the other stays in rest; "label 1" leaves
    // rest empty.
    const char* afterSlot = arguments.words[1].data() + arguments.words[1].size();
    std::string_view rest = line.substr(static_cast<size_t>(afterSlot - line.data()));
    if (!rest.empty()) rest.remove_prefix(1);  // the one blank that separates
    arguments.rest = rest;
  }
  return arguments;
}

CK_RV Error(std::string& reply, CK_RV rv, std::string_view text) {
  reply = "error " + std::string(text);
  return rv;
}

char HexDigit(unsigned value) { return "0123456789abcdef"[value & 0xf]; }

std::string RvText(CK_RV rv) {
  std::string text = "0x";
  // Eight digits, highest first, cover the low 32 bits: 7 becomes "0x00000007".
  for (int shift = 28; shift >= 0; shift -= 4) text += HexDigit(static_cast<unsigned>(rv >> shift));
  return text;
}

}  // namespace

bool IsLastingCommand(std::string_view line) {
  static constexpr std::array<std::string_view, 8> kLasting = {
      "insert", "remove", "label", "init", "fail", "fail-slot-info", "fail-token-info", "time-scale"};
  auto words = SplitWords(line);
  return !words.empty() && std::find(kLasting.begin(), kLasting.end(), words[0]) != kLasting.end();
}

CK_RV RunCommand(std::string_view line, std::string& reply) {
  Module& module = Module::Instance();
  Arguments arguments = Split(line);
  const auto& words = arguments.words;
  if (words.empty()) return Error(reply, CKR_ARGUMENTS_BAD, "empty command");
  std::string_view verb = words[0];
  if (verb == "state" && words.size() == 1) {
    reply = module.StateText();
    if (!reply.empty() && reply.back() == '\n') reply.pop_back();
    return CKR_OK;
  }
  CK_RV rv = CKR_ARGUMENTS_BAD;
  auto first = arguments.Number(1);
  auto second = arguments.Number(2);
  auto third = arguments.Number(3);
  size_t count = words.size();
  if (verb == "insert" && count == 2 && first) {
    rv = module.InsertToken(*first);
  } else if (verb == "remove" && count == 2 && first) {
    rv = module.RemoveToken(*first);
  } else if (verb == "expire" && count == 2 && first) {
    rv = module.ExpireLogin(*first);
  } else if (verb == "logout" && count == 2 && first) {
    rv = module.LogoutFromOutside(*first);
  } else if (verb == "event" && count == 3 && first && second && *second <= UINT32_MAX) {
    // The range test above keeps the cast from wrapping: 4294967296 would otherwise arrive as 0.
    rv = module.FireEvent(*first, static_cast<uint32_t>(*second));
  } else if (verb == "label" && count >= 2 && first) {
    // The label may hold several words or be missing, hence the open count and the use of rest.
    rv = module.LabelFromOutside(*first, arguments.rest);
  } else if (verb == "init" && count >= 2 && first) {
    rv = module.InitFromOutside(*first, arguments.rest);
  } else if (verb == "fail" && count == 4 && second && third && *third <= UINT32_MAX) {
    // Word 1 is a function name here, so first is not required.
    rv = module.FailFunction(words[1], *second, static_cast<uint32_t>(*third));
  } else if (verb == "fail-slot-info" && count == 3 && first && second) {
    rv = module.FailSlotInfo(*first, *second);
  } else if (verb == "fail-token-info" && count == 3 && first && second) {
    rv = module.FailTokenInfo(*first, *second);
  } else if (verb == "time-scale" && count == 2 && first && *first <= UINT32_MAX) {
    rv = module.SetSecondsPerMinute(static_cast<uint32_t>(*first));
  } else if (verb == "advance" && count == 2 && first && *first <= UINT32_MAX) {
    rv = module.AdvanceClock(static_cast<uint32_t>(*first));
  } else {
    // A known verb with a wrong count, a bad number or one too large ends here as well.
    return Error(reply, CKR_ARGUMENTS_BAD, "unknown command or bad arguments: " + std::string(line));
  }
  if (rv != CKR_OK) return Error(reply, rv, "failed with " + RvText(rv));
  reply = "ok";
  return CKR_OK;
}

}  // namespace p11sim
