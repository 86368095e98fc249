#include "multilang/inifile.h"

#include <fstream>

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
    const auto close = line.rfind(']');
    if (close == std::string_view::npos) return {LineKind::kMalformedSection, {}, {}};
    return {LineKind::kSection, std::string(line.substr(1, close - 1)), {}};
  }
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) return {LineKind::kIgnored, {}, {}};
  return {LineKind::kKey, std::string(Trim(line.substr(0, equals))),
          UnescapeIniValue(std::string(line.substr(equals + 1)))};
}

}  // namespace

void ReplaceAll(std::string& text, std::string_view find, std::string_view with) {
  if (find.empty()) return;
  // Text before a replacement held no occurrence, so the next search may resume just
  // before it; the result is that of searching again from the very start.
  std::size_t from = 0;
  for (auto at = text.find(find); at != std::string::npos; at = text.find(find, from)) {
    text.replace(at, find.size(), with);
    from = at >= find.size() - 1 ? at - (find.size() - 1) : 0;
  }
}

std::string UnescapeIniValue(std::string value) {
  static constexpr std::string_view kPlaceholder = "\x01";
  static constexpr struct {
    std::string_view escaped;  // backslash + letter
    std::string_view kept;     // backslash backslash + letter
    std::string_view byte;
  } kEscapes[] = {{"\\r", "\\\\r", "\r"}, {"\\n", "\\\\n", "\n"}, {"\\t", "\\\\t", "\t"}};
  for (const auto& escape : kEscapes) {
    ReplaceAll(value, escape.kept, kPlaceholder);
    ReplaceAll(value, escape.escaped, escape.byte);
    ReplaceAll(value, kPlaceholder, escape.kept);
  }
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
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  Clear();
  IniSection* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (!_ProcessLine(line, current)) return false;
  }
  return !in.bad();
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
  return &sections_.try_emplace(name, name).first->second;
}

bool IniFile::_ProcessLine(const std::string& line, IniSection*& pCurSection) {
  ParsedLine parsed = ParseLine(line);
  switch (parsed.kind) {
    case LineKind::kComment:
    case LineKind::kIgnored:
      return true;
    case LineKind::kMalformedSection:
      return false;
    case LineKind::kSection: {
      IniSection* section = AddSection(parsed.name);
      if (section == nullptr) return false;
      pCurSection = section;
      return true;
    }
    case LineKind::kKey:
      return pCurSection != nullptr && pCurSection->AddKey(parsed.name, parsed.value);
  }
  return false;
}

}  // namespace tokra
