/*
 * Builds object identifiers from time-based UUIDs, as prefixed raw bytes or as hexadecimal text.
 */
#include "object_id.h"

#include <cstdio>

namespace {
constexpr char kCertificateIdPrefix[] = "A22BC348-28EF-4AA9-A7CF-4B56651FBC7E";
}  // namespace

Bytes CertificateIdentifierFrom(const uuid_t uuid) {
  Bytes id(kCertificateIdPrefix, kCertificateIdPrefix + sizeof kCertificateIdPrefix - 1);
  // A UUID starting 5f 3a 00 adds only 5f 3a, so the identifier's length varies from 36 to 52
  // bytes.
  for (std::size_t i = 0; i < sizeof(uuid_t) && uuid[i] != 0; ++i) id.push_back(uuid[i]);
  return id;
}

Bytes CertificateIdentifier() {
  uuid_t uuid;
  uuid_generate_time(uuid);
  return CertificateIdentifierFrom(uuid);
}

std::string ContainerNameFrom(const uuid_t u) {
  // Holds 32 hex digits, 4 hyphens and the terminating zero.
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
