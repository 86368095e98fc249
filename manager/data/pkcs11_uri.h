// SPDX-License-Identifier: Apache-2.0
// PKCS#11 URIs (RFC 7512) naming a token or one object on it, for copying into other programs.
#pragma once

#include <span>
#include <string>

#include <p11-kit/pkcs11.h>

namespace tokra {

// A path attribute's value: unreserved characters and those the path allows pass, every
// other byte (non-ASCII UTF-8 bytes too) becomes %XX with upper-case digits.
std::string EncodeUriPathValue(std::span<const unsigned char> value);

// Every byte as %XX, as peers write object ids.
std::string EncodeUriId(std::span<const unsigned char> id);

// "pkcs11:token=…;manufacturer=…;model=…;serial=…" from the token's blank-padded fields,
// without their trailing blanks.
std::string TokenUri(const CK_TOKEN_INFO& token);

struct UriObject {
  std::span<const unsigned char> label;  // CKA_LABEL, UTF-8
  std::span<const unsigned char> id;     // CKA_ID
  CK_OBJECT_CLASS objectClass;
};

// The token's URI followed by ";object=…;id=…;type=…". An empty label is written as
// "object=", which matches only an empty label; an empty id leaves id out, and so does a
// class without a URI type leave type out.
std::string ObjectUri(const CK_TOKEN_INFO& token, const UriObject& object);

}  // namespace tokra
