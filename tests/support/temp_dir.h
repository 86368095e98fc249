// SPDX-License-Identifier: Apache-2.0
// A private folder under the system's temporary folder, removed with its content afterwards.
#pragma once

#include <string>
#include <string_view>

class TempDir {
 public:
  // Throws std::runtime_error when no folder can be made, which fails the test that asked.
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  // Writes the bytes as they are, making the folders on the way, and returns the file's path.
  std::string Write(const std::string& name, std::string_view content) const;
  std::string Read(const std::string& name) const;

 private:
  std::string path_;
};
