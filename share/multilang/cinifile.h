// SPDX-License-Identifier: Apache-2.0
// A small INI reader with case-insensitive names, used to read the display name of each
// language file. Values are taken verbatim (no escapes), the last of repeated names wins,
// and reading stops at a line whose first byte is not printable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class CIniFile {
 public:
  explicit CIniFile(std::string path = {});

  void SetPath(std::string newPath) { path = std::move(newPath); }
  const std::string& Path() const { return path; }

  // Removes sections, section names and comments; keeps the path.
  void Clear();
  // True when at least one section name was recorded. Stops with false at a line starting
  // with a non-printable byte, keeping what was read before it.
  bool ReadFile();

  std::string GetValue(std::string_view section, std::string_view name, std::string_view defaultValue) const;

  struct Section {
    std::vector<std::string> names;
    std::vector<std::string> values;
    std::vector<std::string> comments;
  };
  const std::vector<Section>& Sections() const { return sections; }
  const std::vector<std::string>& SectionNames() const { return sectionNames; }
  const std::vector<std::string>& HeaderComments() const { return headerComments; }

 private:
  static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

  bool SameName(std::string_view a, std::string_view b) const;
  std::size_t FindSectionIndex(std::string_view name) const;
  const Section* FindSection(std::string_view name) const;
  Section& FindOrAddSection(const std::string& name);
  void StoreValue(const std::string& section, const std::string& name, const std::string& value);
  void StoreComment(const std::string& section, std::string comment);

  bool caseInsensitive = true;
  std::string path;
  std::vector<Section> sections;
  std::vector<std::string> sectionNames;
  std::vector<std::string> headerComments;
};
