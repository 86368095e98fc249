// SPDX-License-Identifier: Apache-2.0
#include "manager_settings.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// Needs at least four bytes. The bytes 04 08 00 00 give 0x0804, which is 2052. Each byte is
// widened to unsigned first, so that the shift by 24 cannot run into the sign bit of an int.
uint32_t ReadLittleEndian32(std::span<const unsigned char> bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

void WriteLittleEndian32(uint32_t value, unsigned char* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The file is never larger than a few bytes unless edited by hand; only its head matters.
constexpr long kMaxReadBytes = 4096;

}  // namespace

namespace tokra {

ManagerSettings DecodeSettings(std::span<const unsigned char> bytes) {
  ManagerSettings settings;
  settings.hideEmptySlots = 0;
  settings.languageId = kDefaultLanguageId;
  // A file too short for the first field gives the defaults; one that holds it but not the whole
  // record gives the flag and the default language.
  if (bytes.size() < 4) return settings;
  settings.hideEmptySlots = ReadLittleEndian32(bytes.first(4));
  if (bytes.size() >= kSettingsFileSize) {
    const uint32_t language = ReadLittleEndian32(bytes.subspan(4, 4));
    // A stored 0 is no language id, so it is read as the default.
    settings.languageId = language == 0 ? kDefaultLanguageId : language;
  }
  return settings;
}

std::array<unsigned char, kSettingsFileSize> EncodeSettings(const ManagerSettings& settings) {
  std::array<unsigned char, kSettingsFileSize> bytes{};
  WriteLittleEndian32(settings.hideEmptySlots, bytes.data());
  WriteLittleEndian32(settings.languageId, bytes.data() + 4);
  return bytes;
}

}  // namespace tokra

// writePath_ is copied from the member because the parameter has been moved from by then.
SettingsFile::SettingsFile(std::string path, std::string userPath)
    : path_(std::move(path)), userPath_(std::move(userPath)), writePath_(path_) {}

SettingsFile::~SettingsFile() {
  if (file_ != nullptr) std::fclose(file_);
}

ManagerSettings SettingsFile::Read() {
  // An existing user file wins over the fixed one, which is then not read at all.
  if (!userPath_.empty() && access(userPath_.c_str(), F_OK) == 0) {
    writePath_ = userPath_;
    return ReadFrom(userPath_);
  }
  if (access(path_.c_str(), F_OK) == 0) {
    const ManagerSettings settings = ReadFrom(path_);
    // The fixed file could be opened for reading at most, so later changes go to the user's file,
    // which Write creates when first needed.
    if (file_ == nullptr && !userPath_.empty()) writePath_ = userPath_;
    return settings;
  }
  // Neither file exists: the fixed one is created and given a default record at once, or, if that
  // fails, the user's file becomes the target.
  const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd >= 0) {
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) close(fd);
  }
  const ManagerSettings defaults{0, kDefaultLanguageId};
  if (file_ != nullptr) {
    Write(defaults);
  } else {
    error_ = errno;
    if (!userPath_.empty()) writePath_ = userPath_;
  }
  return defaults;
}

// Keeps the file open for writing where it may be written; one that may only be read
// still gives its record.
ManagerSettings SettingsFile::ReadFrom(const std::string& path) {
  // This mode neither creates nor truncates, so the record is still there to be read.
  file_ = std::fopen(path.c_str(), "r+be");
  if (file_ == nullptr) error_ = errno;
  std::FILE* in = file_ != nullptr ? file_ : std::fopen(path.c_str(), "rbe");
  if (in == nullptr) return ManagerSettings{};
  std::vector<unsigned char> bytes(kMaxReadBytes);
  const std::size_t length = std::fread(bytes.data(), 1, bytes.size(), in);
  bytes.resize(length);
  if (in != file_) std::fclose(in);
  return tokra::DecodeSettings(bytes);
}

bool SettingsFile::OpenUserFile() {
  // Only the user's file is opened late. For the fixed path the error kept from Read stays in
  // place for the caller to report.
  if (writePath_ != userPath_) return false;
  // The folders of the path, each made private to the user as the XDG rules ask; those
  // that exist already are left as they are.
  for (std::size_t slash = writePath_.find('/', 1); slash != std::string::npos;
       slash = writePath_.find('/', slash + 1)) {
    // Only the text before each slash is tried, so the file name itself never becomes a folder.
    if (mkdir(writePath_.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) {
      error_ = errno;
      return false;
    }
  }
  // Opened without truncation: the old record stays until Write replaces it.
  const int fd = open(writePath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) file_ = fdopen(fd, "r+b");
  if (file_ == nullptr) {
    error_ = errno;
    if (fd >= 0) close(fd);
    return false;
  }
  return true;
}

bool SettingsFile::Write(const ManagerSettings& settings) {
  if (file_ == nullptr && !OpenUserFile()) return false;
  const auto bytes = tokra::EncodeSettings(settings);
  // Overwrites the record in place from the start of the file; bytes beyond it are kept. The flush
  // is needed because the program leaves through _exit, which does not write out stdio buffers.
  const bool written = std::fseek(file_, 0, SEEK_SET) == 0 &&
                       std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size() && std::fflush(file_) == 0;
  if (!written) error_ = errno;
  return written;
}
