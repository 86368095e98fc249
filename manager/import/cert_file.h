// SPDX-License-Identifier: Apache-2.0
// Reading of certificate files: whole-file reads with a bound, DER-or-text detection and
// the text armour rewriting that lets one PEM decoder read every text variant. No toolkit
// code here, so the fuzz targets link it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// No certificate file is larger than this; a bigger one is refused before it is read.
inline constexpr std::size_t kMaxCertificateFileSize = 64u * 1024 * 1024;

// The certificate content of a ".cer", ".crt" or ".p7b" file.
struct CertificateFileContent {
  bool der = false;  // true: DER bytes; false: one PEM block
  std::vector<unsigned char> bytes;
};

namespace tokra {

// Reads the whole file: 0, 3 (cannot be opened or read) or 2 (larger than maxSize).
int ReadWholeFile(const std::string& path, std::size_t maxSize, std::vector<unsigned char>& bytes);

// Loads a file as DER (it starts with 30 82) or as text, which is rewritten as by
// RearmourCertificateText. Returns 0, 2 (larger than sizeLimit; a text whose rewritten
// form would be, before it is rewritten), 3 (unreadable) or 4 (text armour not closed).
int LoadCertificateFile(const std::string& path, std::size_t sizeLimit, CertificateFileContent& content);

// The text up to its first zero byte, stripped of the armour lines and line breaks and
// wrapped as "-----BEGIN CERTIFICATE-----" PEM with 64-character lines and CR LF breaks.
// False when a "BEGIN" has no "-----" after it or the last "END" none before it.
bool RearmourCertificateText(std::string_view text, std::string& pem);

}  // namespace tokra
