// SPDX-License-Identifier: Apache-2.0
// The manager's settings record and its 8-byte file (two little-endian 32-bit words).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

struct ManagerSettings {
  uint32_t hideEmptySlots = 0;  // 1 = slots without token are left out
  uint32_t languageId = 1033;
};

inline constexpr uint32_t kDefaultLanguageId = 1033;
inline constexpr std::size_t kSettingsFileSize = 8;

namespace tokra {

// Reads the record from a file's bytes: the hide choice from the first four, the language
// from the next four when present (0 meaning the default); shorter content gives defaults.
ManagerSettings DecodeSettings(std::span<const unsigned char> bytes);
std::array<unsigned char, kSettingsFileSize> EncodeSettings(const ManagerSettings& settings);

}  // namespace tokra

// The settings file, kept open for the life of the main window. Where the fixed file
// cannot be written (a normal user below a folder of root's), the record is saved in the
// user's own file instead, which is read in preference to the fixed one once it exists.
class SettingsFile {
 public:
  explicit SettingsFile(std::string path, std::string userPath = {});
  ~SettingsFile();
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;

  // Loads the record; a missing fixed file is created holding the defaults.
  ManagerSettings Read();
  // Overwrites the first eight bytes; the file is never truncated. The user's file and
  // its folders are created by the first write that needs them.
  bool Write(const ManagerSettings& settings);

  // The file that writes go to, and the errno value of the last failure to open or write it.
  const std::string& writePath() const { return writePath_; }
  int error() const { return error_; }

 private:
  ManagerSettings ReadFrom(const std::string& path);
  bool OpenUserFile();

  std::string path_;
  std::string userPath_;
  std::string writePath_;
  std::FILE* file_ = nullptr;
  int error_ = 0;
};
