// SPDX-License-Identifier: Apache-2.0
#include "object_id.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr char kCertificateIdPrefix[] = "A22BC348-28EF-4AA9-A7CF-4B56651FBC7E";
}  // namespace

Bytes tokra::CertificateIdentifierFrom(const uuid_t uuid) {
  Bytes id(kCertificateIdPrefix, kCertificateIdPrefix + sizeof kCertificateIdPrefix - 1);
  for (std::size_t i = 0; i < sizeof(uuid_t) && uuid[i] != 0; ++i) id.push_back(uuid[i]);
  return id;
}

// The identifier keeps a UUID only up to its first zero byte. A time-based UUID begins with
// the high part of its clock, which stays the same for milliseconds to minutes: while one of
// those bytes is zero, every certificate made meanwhile would get the same cut-short
// identifier, and with it their group in the data tree, where deleting the one would delete
// the others. A random UUID stands in then, drawn again while its first bytes hold a zero.
Bytes tokra::CertificateIdentifierWith(const std::function<void(uuid_t)>& timeBased,
                                       const std::function<void(uuid_t)>& random) {
  constexpr int kTries = 16;
  constexpr std::size_t kLeadingBytes = 8;
  const auto cutShort = [](const uuid_t uuid) {
    return std::find(uuid, uuid + kLeadingBytes, 0) != uuid + kLeadingBytes;
  };
  uuid_t uuid;
  timeBased(uuid);
  for (int attempt = 0; attempt < kTries && cutShort(uuid); ++attempt) random(uuid);
  return tokra::CertificateIdentifierFrom(uuid);
}

Bytes tokra::CertificateIdentifier() {
  return tokra::CertificateIdentifierWith(uuid_generate_time, uuid_generate_random);
}

std::string tokra::ContainerNameFrom(const uuid_t u) {
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0], u[1],
                u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
  return text;
}

std::string tokra::MakeContainerName() {
  uuid_t uuid;
  uuid_generate_time(uuid);
  return tokra::ContainerNameFrom(uuid);
}
