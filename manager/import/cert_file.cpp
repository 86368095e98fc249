// SPDX-License-Identifier: Apache-2.0
#include "cert_file.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

using File = std::unique_ptr<FILE, decltype(&std::fclose)>;

File OpenForReading(const std::string& path) { return File(std::fopen(path.c_str(), "rb"), &std::fclose); }

constexpr std::string_view kArmourDashes = "-----";
constexpr std::size_t kLineLength = 64;

constexpr std::string_view kPemHeader = "-----BEGIN CERTIFICATE-----\r\n";
constexpr std::string_view kPemFooter = "\r\n-----END CERTIFICATE-----";

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// The part of a text between its armour lines, line breaks still in, and how many
// characters it keeps without them.
struct TextBody {
  std::string_view text;
  std::size_t characters = 0;

  // The length of the PEM block made from it, known before anything is written.
  std::size_t PemSize() const {
    const std::size_t breaks = characters > 0 ? (characters - 1) / kLineLength : 0;
    return kPemHeader.size() + characters + 2 * breaks + kPemFooter.size();
  }
};

std::optional<TextBody> FindBody(std::string_view text) {
  std::string_view body = text.substr(0, text.find('\0'));
  if (const std::size_t begin = body.find("BEGIN"); begin != std::string_view::npos) {
    const std::size_t dashes = body.find(kArmourDashes, begin + 5);
    if (dashes == std::string_view::npos) return std::nullopt;
    body.remove_prefix(dashes + kArmourDashes.size());
  }
  if (const std::size_t end = body.rfind("END"); end != std::string_view::npos) {
    if (end < kArmourDashes.size()) return std::nullopt;
    const std::size_t dashes = body.rfind(kArmourDashes, end - kArmourDashes.size());
    if (dashes == std::string_view::npos) return std::nullopt;
    body = body.substr(0, dashes);
  }
  const auto breaks = static_cast<std::size_t>(std::count_if(body.begin(), body.end(), IsLineBreak));
  return TextBody{body, body.size() - breaks};
}

// Writes the PEM block in one pass into a buffer reserved once: a text of many
// megabytes must not be shifted along at every inserted line break.
template <class Buffer>
void WritePem(const TextBody& body, Buffer& out) {
  out.clear();
  out.reserve(body.PemSize());
  out.insert(out.end(), kPemHeader.begin(), kPemHeader.end());
  std::size_t written = 0;
  for (const char c : body.text) {
    if (IsLineBreak(c)) continue;
    if (written > 0 && written % kLineLength == 0) {
      out.push_back('\r');
      out.push_back('\n');
    }
    out.push_back(c);
    ++written;
  }
  out.insert(out.end(), kPemFooter.begin(), kPemFooter.end());
}

}  // namespace

int tokra::ReadWholeFile(const std::string& path, std::size_t maxSize, std::vector<unsigned char>& bytes) {
  bytes.clear();
  File file = OpenForReading(path);
  if (!file) return 3;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return 3;
  const long size = std::ftell(file.get());
  if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return 3;
  if (static_cast<unsigned long>(size) > maxSize) return 2;
  bytes.resize(static_cast<std::size_t>(size));
  if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return 3;
  // A file that grew after the size was taken is read only up to that size; one more byte
  // available means it is no longer the file that was measured.
  if (std::fgetc(file.get()) != EOF) return 3;
  return 0;
}

bool tokra::RearmourCertificateText(std::string_view text, std::string& pem) {
  pem.clear();
  const std::optional<TextBody> body = FindBody(text);
  if (!body) return false;
  WritePem(*body, pem);
  return true;
}

int tokra::LoadCertificateFile(const std::string& path, std::size_t sizeLimit, CertificateFileContent& content) {
  content = {};
  unsigned char head[3] = {};
  {
    File file = OpenForReading(path);
    if (!file || std::fread(head, 1, sizeof head, file.get()) != sizeof head) return 3;
  }
  content.der = head[0] == 0x30 && head[1] == 0x82;
  if (content.der) return tokra::ReadWholeFile(path, std::min(sizeLimit, kMaxCertificateFileSize), content.bytes);

  std::vector<unsigned char> raw;
  if (const int rv = tokra::ReadWholeFile(path, kMaxCertificateFileSize, raw); rv != 0) return rv;
  const std::optional<TextBody> body =
      FindBody(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
  if (!body) return 4;
  // What cannot fit the token is refused before it is written out.
  if (body->PemSize() > sizeLimit) return 2;
  WritePem(*body, content.bytes);
  return 0;
}
