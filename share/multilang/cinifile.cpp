// SPDX-License-Identifier: Apache-2.0
#include "multilang/cinifile.h"

#include <algorithm>
#include <cctype>
#include <fstream>

CIniFile::CIniFile(std::string path) : path(std::move(path)) {}

// ReadFile does not empty the object itself, so without this call a second read merges into the
// stored values.
void CIniFile::Clear() {
  sections.clear();
  sectionNames.clear();
  headerComments.clear();
}

// False means the file did not open, a line began with an unaccepted byte, or no section was
// stored. What was read before a rejected line stays stored.
bool CIniFile::ReadFile() {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string currentSection;
  for (std::string line; std::getline(in, line);) {
    // Binary mode leaves the CR of a CRLF ending in the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const auto first = static_cast<unsigned char>(line.front());
    // Accepts printable ASCII only as first character, so a leading tab (0x09) or a UTF-8 byte
    // order mark (first byte 0xEF) ends the read.
    if (first < 0x20 || first > 0x7E) return false;

    // The earliest mark decides the kind of line: `a=b;c` stores `b;c` under `a`, while `a;b=c` is
    // a comment. Blanks are not trimmed, so `a = b` has the name `a` with a trailing blank.
    const auto mark = line.find_first_of(";#[=");
    if (mark == std::string::npos) {
      StoreValue(currentSection, line, {});
    } else if (line[mark] == ';' || line[mark] == '#') {
      std::string comment = line.substr(mark + 1);
      if (sectionNames.empty()) {
        headerComments.push_back(std::move(comment));
      } else {
        StoreComment(currentSection, std::move(comment));
      }
    } else if (line[mark] == '=') {
      StoreValue(currentSection, line.substr(0, mark), line.substr(mark + 1));
    } else {
      // The last bracket closes the name, so `[a]b]` opens section `a]b`. Without a closing
      // bracket the line is skipped and the current section goes on.
      const auto close = line.rfind(']');
      if (close != std::string::npos && close > mark) {
        currentSection = line.substr(mark + 1, close - mark - 1);
        sectionNames.push_back(currentSection);
        sections.emplace_back();
      }
    }
  }
  return !sectionNames.empty();
}

std::string CIniFile::GetValue(std::string_view section, std::string_view name, std::string_view defaultValue) const {
  if (const Section* found = FindSection(section)) {
    for (std::size_t i = 0; i < found->names.size(); ++i) {
      if (SameName(found->names[i], name)) return found->values[i];
    }
  }
  return std::string(defaultValue);
}

bool CIniFile::SameName(std::string_view a, std::string_view b) const {
  if (!caseInsensitive) return a == b;
  // Sequences of different length compare unequal. The casts are needed because std::tolower is
  // undefined for negative char values.
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::size_t CIniFile::FindSectionIndex(std::string_view name) const {
  for (std::size_t i = 0; i < sectionNames.size(); ++i) {
    if (SameName(sectionNames[i], name)) return i;
  }
  return kNotFound;
}

const CIniFile::Section* CIniFile::FindSection(std::string_view name) const {
  const std::size_t index = FindSectionIndex(name);
  // The pointer is valid until a section is added, which may move the vector's elements.
  return index == kNotFound ? nullptr : &sections[index];
}

// A repeated header appends a second section of the same name; stores still reach the first.
CIniFile::Section& CIniFile::FindOrAddSection(const std::string& name) {
  const std::size_t index = FindSectionIndex(name);
  if (index != kNotFound) return sections[index];
  sectionNames.push_back(name);
  return sections.emplace_back();
}

void CIniFile::StoreValue(const std::string& section, const std::string& name, const std::string& value) {
  Section& target = FindOrAddSection(section);
  for (std::size_t i = 0; i < target.names.size(); ++i) {
    if (SameName(target.names[i], name)) {
      target.values[i] = value;
      return;
    }
  }
  target.names.push_back(name);
  target.values.push_back(value);
}

void CIniFile::StoreComment(const std::string& section, std::string comment) {
  FindOrAddSection(section).comments.push_back(std::move(comment));
}
