// SPDX-License-Identifier: Apache-2.0
#include "multilang/inifile.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tokra {
namespace {

constexpr std::string_view kBlanks = " \t";

enum class LineKind { kComment, kIgnored, kSection, kMalformedSection, kKey };

struct ParsedLine {
  LineKind kind;
  std::string name;
  std::string value;
};

std::string_view TrimStart(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

std::string_view Trim(std::string_view text) {
  text = TrimStart(text);
  const auto last = text.find_last_not_of(kBlanks);
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

ParsedLine ParseLine(std::string_view line) {
  line = TrimStart(line);
  if (line.empty()) return {LineKind::kIgnored, {}, {}};
  if (line.front() == ';' || line.front() == '#') return {LineKind::kComment, {}, {}};
  if (line.front() == '[') {
    // The last ']' closes the name, so "[a]b] x" names section "a]b" and the rest is dropped.
    const auto close = line.rfind(']');
    if (close == std::string_view::npos) return {LineKind::kMalformedSection, {}, {}};
    return {LineKind::kSection, std::string(line.substr(1, close - 1)), {}};
  }
  // The first '=' splits the line: "a = b=c" gives key "a" and value " b=c", since only the key is
  // trimmed.
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) return {LineKind::kIgnored, {}, {}};
  return {LineKind::kKey, std::string(Trim(line.substr(0, equals))),
          UnescapeIniValue(std::string(line.substr(equals + 1)))};
}

// Reading everything first lets a file that opens but cannot be read (a directory, an I/O
// error) leave the loaded content alone, like a file that does not open.
bool ReadWholeFile(const std::string& path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char buffer[4096];
  // The last, short block makes read fail but still sets gcount; 5000 bytes arrive as 4096 and
  // then 904.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    content.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end sets the fail bit as well, so only the bad bit tells an I/O error.
  return !in.bad();
}

}  // namespace

void ReplaceAll(std::string& text, std::string_view find, std::string_view with) {
  // An empty find changes nothing; past this point find.size() - 1 cannot wrap below zero.
  const std::size_t first = find.empty() ? std::string::npos : text.find(find);
  if (first == std::string::npos) return;
  // One pass instead of a search from the start after every replacement: the text built so
  // far holds no occurrence, so after a replacement only the replacement and the few bytes
  // before it can start a new one; those are read again. Same result, linear time.
  std::string done = text.substr(0, first);
  std::string reread;  // bytes to read again before the rest of text, last one first
  std::size_t next = first;
  while (!reread.empty() || next < text.size()) {
    if (reread.empty()) {
      done += text[next++];
    } else {
      done += reread.back();
      reread.pop_back();
    }
    if (!done.ends_with(find)) continue;
    done.resize(done.size() - find.size());
    const std::size_t before = std::min(done.size(), find.size() - 1);
    // reread is consumed from its back, so the replacement goes in first, reversed, and the tail
    // of done after it, to come out ahead of it.
    reread.append(with.rbegin(), with.rend());
    reread.append(done.rbegin(), done.rbegin() + static_cast<std::ptrdiff_t>(before));
    done.resize(done.size() - before);
  }
  text = std::move(done);
}

std::string UnescapeIniValue(std::string value) {
  static constexpr std::string_view kPlaceholder = "\x01";
  static constexpr struct {
    std::string_view escaped;  // backslash + letter
    std::string_view kept;     // backslash backslash + letter
    std::string_view byte;
  } kEscapes[] = {{"\\r", "\\\\r", "\r"}, {"\\n", "\\\\n", "\n"}, {"\\t", "\\\\t", "\t"}};
  // A doubled backslash before the letter is parked as the placeholder, so that \n becomes a
  // newline while \\n survives this pass unchanged.
  for (const auto& escape : kEscapes) {
    ReplaceAll(value, escape.kept, kPlaceholder);
    ReplaceAll(value, escape.escaped, escape.byte);
    ReplaceAll(value, kPlaceholder, escape.kept);
  }
  // Must come last: collapsing earlier would turn \\n into \n and then into a newline.
  ReplaceAll(value, "\\\\", "\\");
  return value;
}

std::string IniSection::GetValue(const std::string& key) const {
  const auto it = values_.find(key);
  return it == values_.end() ? std::string(kIniMissingValue) : it->second;
}

bool IniSection::AddKey(const std::string& key, const std::string& value) {
  return values_.try_emplace(key, value).second;
}

bool IniFile::Load(const std::string& path) {
  std::string content;
  if (!ReadWholeFile(path, content)) return false;
  Clear();
  std::istringstream lines(std::move(content));
  IniSection* current = nullptr;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    if (!_ProcessLine(line, current)) return false;
  }
  return true;
}

void IniFile::Clear() { sections_.clear(); }

IniSection* IniFile::FindSection(const std::string& name) {
  const auto it = sections_.find(name);
  return it == sections_.end() ? nullptr : &it->second;
}

const IniSection* IniFile::FindSection(const std::string& name) const {
  const auto it = sections_.find(name);
  return it == sections_.end() ? nullptr : &it->second;
}

IniSection* IniFile::AddSection(const std::string& name) {
  if (name.empty()) return nullptr;
  // A repeated section header gets the existing section back, so its keys are added to the earlier
  // ones.
  return &sections_.try_emplace(name, name).first->second;
}

bool IniFile::_ProcessLine(const std::string& line, IniSection*& pCurSection) {
  ParsedLine parsed = ParseLine(line);
  switch (parsed.kind) {
    case LineKind::kComment:
    case LineKind::kIgnored: return true;
    case LineKind::kMalformedSection: return false;
    case LineKind::kSection: {
      IniSection* section = AddSection(parsed.name);
      if (section == nullptr) return false;
      pCurSection = section;
      return true;
    }
    case LineKind::kKey: return pCurSection != nullptr && pCurSection->AddKey(parsed.name, parsed.value);
  }
  return false;
}

}  // namespace tokra
