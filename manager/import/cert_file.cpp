// SPDX-License-Identifier: Apache-2.0
#include "cert_file.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using File = std::unique_ptr<FILE, decltype(&std::fclose)>;

File OpenForReading(const std::string& path) { return File(std::fopen(path.c_str(), "rb"), &std::fclose); }

constexpr std::string_view kArmourDashes = "-----";
constexpr std::size_t kLineLength = 64;

}  // namespace

int ReadWholeFile(const std::string& path, std::size_t maxSize, std::vector<unsigned char>& bytes) {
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

bool RearmourCertificateText(std::string_view text, std::string& pem) {
  pem.clear();
  std::string body(text.substr(0, text.find('\0')));
  if (const std::size_t begin = body.find("BEGIN"); begin != std::string::npos) {
    const std::size_t dashes = body.find(kArmourDashes, begin + 5);
    if (dashes == std::string::npos) return false;
    body.erase(0, dashes + kArmourDashes.size());
  }
  if (const std::size_t end = body.rfind("END"); end != std::string::npos) {
    if (end < kArmourDashes.size()) return false;
    const std::size_t dashes = body.rfind(kArmourDashes, end - kArmourDashes.size());
    if (dashes == std::string::npos) return false;
    body.erase(dashes);
  }
  std::erase_if(body, [](char c) { return c == '\r' || c == '\n'; });
  for (std::size_t at = kLineLength; at < body.size(); at += kLineLength + 2) body.insert(at, "\r\n");
  pem = "-----BEGIN CERTIFICATE-----\r\n" + body + "\r\n-----END CERTIFICATE-----";
  return true;
}

int LoadCertificateFile(const std::string& path, std::size_t sizeLimit, CertificateFileContent& content) {
  content = {};
  unsigned char head[3] = {};
  {
    File file = OpenForReading(path);
    if (!file || std::fread(head, 1, sizeof head, file.get()) != sizeof head) return 3;
  }
  content.der = head[0] == 0x30 && head[1] == 0x82;
  if (content.der) return ReadWholeFile(path, std::min(sizeLimit, kMaxCertificateFileSize), content.bytes);

  std::vector<unsigned char> raw;
  if (const int rv = ReadWholeFile(path, kMaxCertificateFileSize, raw); rv != 0) return rv;
  std::string pem;
  if (!RearmourCertificateText(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()), pem)) {
    return 4;
  }
  if (pem.size() > sizeLimit) return 2;
  content.bytes.assign(pem.begin(), pem.end());
  return 0;
}
