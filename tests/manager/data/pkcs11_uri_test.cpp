// SPDX-License-Identifier: Apache-2.0
// PKCS#11 URIs of tokens and objects: the padded fields and the percent-encoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "data/pkcs11_uri.h"

namespace {

// Compares the URIs of tokens and objects with expected strings written out in full. Token builds
// its structure through SetPadded, which fills the fixed-width fields with blanks and adds no
// terminating zero, as PKCS#11 lays them out. The resulting URI is the common prefix of the object
// cases, whose rows give only what follows it. Labels and IDs are also encoded on their own,
// because their rules differ.
template <std::size_t N>
void SetPadded(CK_UTF8CHAR (&field)[N], const std::string& text) {
  std::memset(field, ' ', N);
  // Text longer than the field is cut to N bytes, and text of exactly N bytes leaves no blank at
  // the end.
  std::memcpy(field, text.data(), std::min(N, text.size()));
}

CK_TOKEN_INFO Token(const std::string& label, const std::string& manufacturer, const std::string& model,
                    const std::string& serial) {
  // Zeroed first, so the members not filled below have a definite value.
  CK_TOKEN_INFO token{};
  SetPadded(token.label, label);
  SetPadded(token.manufacturerID, manufacturer);
  SetPadded(token.model, model);
  SetPadded(token.serialNumber, serial);
  return token;
}

std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

const CK_TOKEN_INFO kToken = Token("Demo Token", "Tokra", "TK9000", "0042");
// The blank inside "Demo Token" becomes %20, while the 22 blanks that pad it to 32 bytes are gone.
const std::string kTokenUri = "pkcs11:token=Demo%20Token;manufacturer=Tokra;model=TK9000;serial=0042";

TEST(Pkcs11Uri, TokenFieldsLoseTrailingBlanksOnly) {
  EXPECT_EQ(tokra::TokenUri(kToken), kTokenUri);
  // The leading blank is kept as %20, but the label's own trailing blank is lost because it looks
  // like padding. A field of blanks keeps its attribute with an empty value.
  EXPECT_EQ(tokra::TokenUri(Token(" a b ", "", "", "1")), "pkcs11:token=%20a%20b;manufacturer=;model=;serial=1");
}

TEST(Pkcs11Uri, FullFieldsAreTakenWhole) {
  // 32 and 16 bytes are the full widths of the label and serial number. With no blank or zero at
  // the end, only the field's size can stop the reading.
  const std::string label(32, 'L');
  const std::string serial(16, '9');
  EXPECT_EQ(tokra::TokenUri(Token(label, "M", "X", serial)),
            "pkcs11:token=" + label + ";manufacturer=M;model=X;serial=" + serial);
}

struct LabelCase {
  const char* name;
  // A std::string, not a C string, so that a label can contain a zero byte.
  std::string label;
  std::string encoded;
};

class UriLabel : public testing::TestWithParam<LabelCase> {};

TEST_P(UriLabel, IsEncodedAsThePathAllows) {
  EXPECT_EQ(tokra::EncodeUriPathValue(Bytes(GetParam().label)), GetParam().encoded);
}

// Each byte is encoded separately, so the two-byte letter C3 A4 becomes %C3%A4. The last row
// passes its length of 4 explicitly, or the string would end at the zero after "a".
INSTANTIATE_TEST_SUITE_P(
    Labels, UriLabel,
    testing::Values(LabelCase{"Empty", "", ""}, LabelCase{"Unreserved", "Az09-._~", "Az09-._~"},
                    LabelCase{"Space", "my key", "my%20key"}, LabelCase{"Slash", "a/b", "a%2Fb"},
                    LabelCase{"Semicolon", "a;b", "a%3Bb"}, LabelCase{"QuestionMark", "a?b", "a%3Fb"},
                    LabelCase{"Percent", "100%", "100%25"}, LabelCase{"EqualsAndAmpersandPass", "a=b&c", "a=b&c"},
                    LabelCase{"OtherAllowedReserved", ":[]@!$'()*+,", ":[]@!$'()*+,"}, LabelCase{"Hash", "#1", "%231"},
                    LabelCase{"QuotesAndBraces", "\"<>{}|\\^`", "%22%3C%3E%7B%7D%7C%5C%5E%60"},
                    LabelCase{"Utf8", "K\xC3\xA4se \xE2\x82\xAC", "K%C3%A4se%20%E2%82%AC"},
                    LabelCase{"ControlAndZero", std::string("a\0\n\x7F", 4), "a%00%0A%7F"}),
    [](const testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

struct ObjectCase {
  const char* name;
  std::string label;
  std::vector<unsigned char> id;
  CK_OBJECT_CLASS objectClass;
  // Begins with the semicolon that joins it to the token's URI.
  std::string tail;  // what follows the token's URI
};

class UriObject : public testing::TestWithParam<ObjectCase> {};

TEST_P(UriObject, FollowsTheTokenUri) {
  const ObjectCase& c = GetParam();
  const std::vector<unsigned char> label = Bytes(c.label);
  EXPECT_EQ(tokra::ObjectUri(kToken, {label, c.id, c.objectClass}), kTokenUri + c.tail);
}

// An empty ID drops its attribute, whereas an empty label still gives ";object=". CKO_HW_FEATURE
// has no type word, so its URI ends after the ID.
INSTANTIATE_TEST_SUITE_P(
    Objects, UriObject,
    testing::Values(
        ObjectCase{"Certificate",
                   "Alice's Example CA ID",
                   {0x01, 0xAB},
                   CKO_CERTIFICATE,
                   ";object=Alice's%20Example%20CA%20ID;id=%01%AB;type=cert"},
        ObjectCase{"PrivateKey", "k", {0x00}, CKO_PRIVATE_KEY, ";object=k;id=%00;type=private"},
        ObjectCase{"PublicKey", "k", {'a', 'b'}, CKO_PUBLIC_KEY, ";object=k;id=%61%62;type=public"},
        ObjectCase{"Data", "notes", {}, CKO_DATA, ";object=notes;type=data"},
        ObjectCase{"SecretKey", "s", {0xFF}, CKO_SECRET_KEY, ";object=s;id=%FF;type=secret-key"},
        ObjectCase{"EmptyLabel", "", {0x10}, CKO_CERTIFICATE, ";object=;id=%10;type=cert"},
        ObjectCase{"ClassWithoutType", "d", {0x02}, CKO_HW_FEATURE, ";object=d;id=%02"},
        ObjectCase{"ReservedInLabel", "a/b;c?d%e", {0x03}, CKO_DATA, ";object=a%2Fb%3Bc%3Fd%25e;id=%03;type=data"}),
    [](const testing::TestParamInfo<ObjectCase>& info) { return std::string(info.param.name); });

// Even characters that pass unchanged in a label are encoded in an ID: "Az~" gives %41%7A%7E. No
// bytes give an empty string.
TEST(Pkcs11Uri, IdIsAlwaysFullyEncoded) {
  EXPECT_EQ(tokra::EncodeUriId(Bytes("Az~")), "%41%7A%7E");
  EXPECT_EQ(tokra::EncodeUriId({}), "");
}

}  // namespace
