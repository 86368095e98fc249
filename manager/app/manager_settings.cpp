/*
 * Turns the settings record into eight bytes and back, and keeps one stream open on the file that
 * holds them. Reading comes first, since it opens or creates the file and leaves the stream that
 * later writes reuse. Without a stream, reading still yields defaults and writing reports false,
 * so the caller can run on with unsaved settings.
 */
#include "manager_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// The caller must pass at least four bytes, as no length is checked here. The bytes 09 04 00 00
// give 0x0409, which is 1033.
uint32_t ReadLittleEndian32(std::span<const unsigned char> bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

void WriteLittleEndian32(uint32_t value, unsigned char* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The file is never larger than a few bytes unless edited by hand; only its head matters.
constexpr long kMaxReadBytes = 4096;

}  // namespace

// Up to three bytes give pure defaults, four to seven give only the hide choice, and eight or more
// give both. Six bytes 01 00 00 00 09 04 therefore mean hide = 1 with the default language.
ManagerSettings DecodeSettings(std::span<const unsigned char> bytes) {
  ManagerSettings settings;
  settings.hideEmptySlots = 0;
  settings.languageId = kDefaultLanguageId;
  if (bytes.size() < 4) return settings;
  settings.hideEmptySlots = ReadLittleEndian32(bytes.first(4));
  if (bytes.size() >= kSettingsFileSize) {
    const uint32_t language = ReadLittleEndian32(bytes.subspan(4, 4));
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

SettingsFile::SettingsFile(std::string path) : path_(std::move(path)) {}

SettingsFile::~SettingsFile() {
  if (file_ != nullptr) std::fclose(file_);
}

ManagerSettings SettingsFile::Read() {
  if (access(path_.c_str(), F_OK) == 0) {
    // Update mode keeps the content and allows later writes through the same stream. A file that
    // exists but cannot be opened this way is left as it is, because the truncating branch below
    // is for a missing one.
    file_ = std::fopen(path_.c_str(), "r+be");
    if (file_ == nullptr) return ManagerSettings{};
    std::vector<unsigned char> bytes(kMaxReadBytes);
    const std::size_t length = std::fread(bytes.data(), 1, bytes.size(), file_);
    bytes.resize(length);
    return DecodeSettings(bytes);
  }
  const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd >= 0) {
    file_ = fdopen(fd, "wb");
    // A failed fdopen does not take over the descriptor, so it has to be closed here.
    if (file_ == nullptr) close(fd);
  }
  const ManagerSettings defaults{0, kDefaultLanguageId};
  Write(defaults);
  return defaults;
}

bool SettingsFile::Write(const ManagerSettings& settings) {
  if (file_ == nullptr) return false;
  const auto bytes = EncodeSettings(settings);
  // Reading leaves the position behind the bytes read, and C demands a reposition between reading
  // and writing on an update stream.
  if (std::fseek(file_, 0, SEEK_SET) != 0) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
  // The flush stands first so that it runs even after a short write.
  return std::fflush(file_) == 0 && written;
}
