// SPDX-License-Identifier: Apache-2.0
#include "temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

// Makes a uniquely named folder, reads and writes files by names relative to it, and deletes the
// whole tree with the object.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tokra-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(std::string("cannot make a temporary folder: ") + std::strerror(errno));
  }
  // mkdtemp has replaced the X's in place, so pattern now holds the real name.
  path_ = pattern;
}

TempDir::~TempDir() {
  // A test that made a folder unreadable must not end in an exception here.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, std::string_view content) const {
  const std::filesystem::path file = File(name);
  // A name may hold folders, such as "a/b".
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
  return file.string();
}

std::string TempDir::Read(const std::string& name) const {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(File(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
