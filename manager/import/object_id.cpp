#include "object_id.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr char kCertificateIdPrefix[] = "A22BC348-28EF-4AA9-A7CF-4B56651FBC7E";
}  // namespace

Bytes CertificateIdentifierFrom(const uuid_t uuid) {
  Bytes id(kCertificateIdPrefix, kCertificateIdPrefix + sizeof kCertificateIdPrefix - 1);
  for (std::size_t i = 0; i < sizeof(uuid_t) && uuid[i] != 0; ++i) id.push_back(uuid[i]);
  return id;
}

// The identifier keeps a UUID only up to its first zero byte. A zero among the time fields
// would cut the timestamp short, and two certificates of one bundle, made microseconds apart,
// could then share an identifier and with it their group in the data tree, where deleting
// the one would delete the other. The next UUID carries another time, so a few tries suffice.
Bytes CertificateIdentifierWith(const std::function<void(uuid_t)>& generate) {
  constexpr int kTries = 16;
  constexpr std::size_t kTimeFieldBytes = 8;
  uuid_t uuid;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    generate(uuid);
    if (std::find(uuid, uuid + kTimeFieldBytes, 0) == uuid + kTimeFieldBytes) break;
  }
  return CertificateIdentifierFrom(uuid);
}

Bytes CertificateIdentifier() { return CertificateIdentifierWith(uuid_generate_time); }

std::string ContainerNameFrom(const uuid_t u) {
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0], u[1],
                u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
  return text;
}

std::string MakeContainerName() {
  uuid_t uuid;
  uuid_generate_time(uuid);
  return ContainerNameFrom(uuid);
}
