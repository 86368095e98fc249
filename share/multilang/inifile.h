// SPDX-License-Identifier: Apache-2.0
// The INI engine behind the language files: sections of key/value texts, read only.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tokra {

// GetValue's answer for a key the section does not hold; a stored value equal to it
// counts as absent too.
inline constexpr std::string_view kIniMissingValue = "DEFAULT_F94174A7C1D94A0E9D57739193CF18CC";

class IniSection {
 public:
  explicit IniSection(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  const std::map<std::string, std::string>& Values() const { return values_; }

  // The stored value, or kIniMissingValue.
  std::string GetValue(const std::string& key) const;
  // False (and the old value stays) when the key is already present.
  bool AddKey(const std::string& key, const std::string& value);

 private:
  std::string name_;
  std::map<std::string, std::string> values_;
};

class IniFile {
 public:
  // Replaces the content with the file's. An unopenable file leaves the content as it was;
  // a malformed line stops the load with false and keeps what was read before it.
  bool Load(const std::string& path);
  void Clear();

  IniSection* FindSection(const std::string& name);
  const IniSection* FindSection(const std::string& name) const;
  // Creates the section when absent; nullptr for an empty name.
  IniSection* AddSection(const std::string& name);

  // Handles one line of a file; pCurSection is the section that key lines go to and is
  // moved by section lines. Key lines before any section and unclosed section lines fail.
  bool _ProcessLine(const std::string& line, IniSection*& pCurSection);

  const std::map<std::string, IniSection>& Sections() const { return sections_; }

 private:
  std::map<std::string, IniSection> sections_;
};

// Replaces the leftmost occurrence of find, then searches again from the start, until none
// is left; a run of backslashes therefore collapses to one when find is two backslashes.
// with must not contain find.
void ReplaceAll(std::string& text, std::string_view find, std::string_view with);

// Turns the escapes of a stored value into the bytes they stand for.
std::string UnescapeIniValue(std::string value);

}  // namespace tokra
