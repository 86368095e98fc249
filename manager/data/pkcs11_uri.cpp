// SPDX-License-Identifier: Apache-2.0
// PKCS#11 URIs (RFC 7512) naming a token or one object on it.
#include "pkcs11_uri.h"

#include <string_view>

namespace tokra {
namespace {

// Builds URIs as text, piece by piece: the token part names label, manufacturer, model and serial
// number, and an object's URI adds its own attributes after it. Fixed-width token fields lose
// their padding before they are encoded. Text values keep the characters a path may hold, while
// IDs are encoded byte by byte.
constexpr char kHexDigits[] = "0123456789ABCDEF";
// pk11-path-res-avail: the reserved characters a path value may hold unencoded.
constexpr std::string_view kPathReservedAllowed = ":[]@!$'()*+,=&";

// Characters such as ';', '/' and '%' fail both tests. A raw ';' in a label would otherwise end
// the value and start a new attribute.
bool PassesUnencoded(unsigned char c) {
  const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
  return unreserved || (c != 0 && kPathReservedAllowed.find(static_cast<char>(c)) != std::string_view::npos);
}

// High digit first: byte 0x2F becomes "%2F".
void AppendPercent(std::string& text, unsigned char c) {
  text += '%';
  text += kHexDigits[c >> 4];
  text += kHexDigits[c & 0x0F];
}

// A blank-padded CK_TOKEN_INFO field without its trailing blanks.
template <std::size_t N>
std::span<const unsigned char> Unpadded(const CK_UTF8CHAR (&field)[N]) {
  // Counts back from the full width, so blanks inside a name survive and an all-blank field gives
  // an empty span.
  std::size_t length = N;
  while (length > 0 && field[length - 1] == ' ') --length;
  return {field, length};
}

const char* UriType(CK_OBJECT_CLASS objectClass) {
  switch (objectClass) {
    case CKO_CERTIFICATE: return "cert";
    case CKO_PRIVATE_KEY: return "private";
    case CKO_PUBLIC_KEY: return "public";
    case CKO_DATA: return "data";
    case CKO_SECRET_KEY: return "secret-key";
    default: return nullptr;
  }
}

}  // namespace

std::string EncodeUriPathValue(std::span<const unsigned char> value) {
  std::string text;
  text.reserve(value.size());
  for (unsigned char c : value) {
    if (PassesUnencoded(c)) text += static_cast<char>(c);
    else AppendPercent(text, c);
  }
  return text;
}

// Encodes printable bytes too, as an ID is binary: 0x41 becomes "%41", not "A". That makes three
// characters for each byte, which is what is reserved.
std::string EncodeUriId(std::span<const unsigned char> id) {
  std::string text;
  text.reserve(id.size() * 3);
  for (unsigned char c : id) AppendPercent(text, c);
  return text;
}

std::string TokenUri(const CK_TOKEN_INFO& token) {
  return "pkcs11:token=" + EncodeUriPathValue(Unpadded(token.label)) +
         ";manufacturer=" + EncodeUriPathValue(Unpadded(token.manufacturerID)) +
         ";model=" + EncodeUriPathValue(Unpadded(token.model)) +
         ";serial=" + EncodeUriPathValue(Unpadded(token.serialNumber));
}

std::string ObjectUri(const CK_TOKEN_INFO& token, const UriObject& object) {
  std::string uri = TokenUri(token) + ";object=" + EncodeUriPathValue(object.label);
  // An object without an ID gets no id attribute, and a class UriType does not know gets no type,
  // whereas the label attribute is written even when empty.
  if (!object.id.empty()) uri += ";id=" + EncodeUriId(object.id);
  if (const char* type = UriType(object.objectClass)) uri += std::string(";type=") + type;
  return uri;
}

}  // namespace tokra
