// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "import/certificate_label.h"
#include "support/test_certificates.h"

namespace {

using testcert::Bmp;
using testcert::NameEntry;

// Checks the label built from a certificate's subject and issuer, both for a parsed certificate
// and for its DER bytes. Each LabelCase lists name entries with their ASN.1 string types,
// testcert::MakeCertificate turns them into a certificate, and the two overloads of
// MakeCertificateLabel must agree on result and text. The last tests feed a null certificate and
// damaged DER.
NameEntry Utf8(int nid, const std::string& text) { return {nid, V_ASN1_UTF8STRING, text}; }
NameEntry Printable(int nid, const std::string& text) { return {nid, V_ASN1_PRINTABLESTRING, text}; }

struct LabelCase {
  const char* name;
  std::vector<NameEntry> subject;
  std::vector<NameEntry> issuer;
  // 0 when both names were found, 1 when one is missing. The label is compared in both cases, so
  // what a failed call leaves behind is fixed too.
  int result;
  std::string label;
};

class CertificateLabel : public testing::TestWithParam<LabelCase> {};

TEST_P(CertificateLabel, FollowsTheSubjectAndIssuerRules) {
  const LabelCase& c = GetParam();
  const auto certificate = testcert::MakeCertificate(c.subject, c.issuer, testcert::EcKey());
  // Filled beforehand, so that a call which appends to the old text or leaves it alone is noticed.
  std::string label = "left over";
  EXPECT_EQ(MakeCertificateLabel(certificate.get(), label), c.result);
  EXPECT_EQ(label, c.label);
  std::string fromDer = "left over";
  EXPECT_EQ(MakeCertificateLabel(testcert::DerOf(certificate.get()), fromDer), c.result);
  EXPECT_EQ(fromDer, c.label);
}

// The subject gives its common name before its organisation, the issuer the other way round, and
// of several equal entries the first counts. In the first case "Alice" beats "Alice Corp" and
// "Example CA" beats "Root", which gives "Alice's Example CA ID". If only the issuer lacks both,
// the result is 1 but the subject's part, "Alice's ", stays in the label. BMP and UTF-8 entries
// both come out as UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Names, CertificateLabel,
    testing::Values(
        LabelCase{"CommonNameBeforeOrganisation",
                  {Printable(NID_organizationName, "Alice Corp"), Printable(NID_commonName, "Alice")},
                  {Printable(NID_commonName, "Root"), Printable(NID_organizationName, "Example CA")},
                  0,
                  "Alice's Example CA ID"},
        LabelCase{"OnlyOrganisations",
                  {Printable(NID_organizationName, "Alice Corp")},
                  {Printable(NID_organizationName, "Example CA")},
                  0,
                  "Alice Corp's Example CA ID"},
        LabelCase{"IssuerCommonNameWhenNoOrganisation",
                  {Printable(NID_commonName, "Alice")},
                  {Printable(NID_commonName, "Root CA"), Printable(NID_countryName, "DE")},
                  0,
                  "Alice's Root CA ID"},
        LabelCase{"FirstEntryOfSeveral",
                  {Printable(NID_commonName, "First"), Printable(NID_commonName, "Second")},
                  {Printable(NID_organizationName, "Org One"), Printable(NID_organizationName, "Org Two")},
                  0,
                  "First's Org One ID"},
        LabelCase{"SubjectWithNeither", {Printable(NID_countryName, "DE")}, {Printable(NID_commonName, "Root")}, 1, ""},
        LabelCase{"IssuerWithNeither",
                  {Printable(NID_commonName, "Alice")},
                  {Printable(NID_countryName, "DE")},
                  1,
                  "Alice's "},
        LabelCase{"BmpStrings",
                  {{NID_commonName, V_ASN1_BMPSTRING, Bmp("J\xC3\xBCrgen \xE5\xBC\xA0")}},
                  {{NID_organizationName, V_ASN1_BMPSTRING, Bmp("\xC3\x96rtliche CA")}},
                  0,
                  "J\xC3\xBCrgen \xE5\xBC\xA0's \xC3\x96rtliche CA ID"},
        LabelCase{"Utf8Strings",
                  {Utf8(NID_commonName, "Zo\xC3\xAB \xE6\x9D\x8E")},
                  {Utf8(NID_organizationName, "Soci\xC3\xA9t\xC3\xA9 G\xC3\xA9n\xC3\xA9rale")},
                  0,
                  "Zo\xC3\xAB \xE6\x9D\x8E's Soci\xC3\xA9t\xC3\xA9 G\xC3\xA9n\xC3\xA9rale ID"}),
    [](const testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

TEST(CertificateLabelInput, NoCertificateGivesOneAndEmptyText) {
  std::string label = "left over";
  EXPECT_EQ(MakeCertificateLabel(nullptr, label), 1);
  EXPECT_EQ(label, "");
}

TEST(CertificateLabelInput, DerThatHoldsNoCertificateGivesOne) {
  const auto certificate = testcert::MakeCertificate(
      {Printable(NID_commonName, "Alice")}, {Printable(NID_organizationName, "Example CA")}, testcert::EcKey());
  // A well-formed certificate, needed as the source of the truncated case, whose first 40 bytes
  // end before the outer length is used up.
  const certValue der = testcert::DerOf(certificate.get());
  // Each entry breaks the outer structure in another way. The third announces 0x7FFFFFFF bytes of
  // content in a buffer of eight, so a reader has to compare the length with what is left before
  // it moves on.
  const std::vector<certValue> broken = {
      {},
      {0x30, 0x80, 0x30, 0x80},                          // indefinite lengths
      {0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xFF, 0x30, 0x00},  // a length beyond the buffer
      certValue(der.begin(), der.begin() + 40),          // cut inside the names
      {0x31, 0x03, 0x02, 0x01, 0x01},                    // a set, not a sequence
  };
  for (const certValue& value : broken) {
    std::string label = "left over";
    // Unlike a certificate whose issuer has no usable name, input that cannot be parsed leaves no
    // partial label.
    EXPECT_EQ(MakeCertificateLabel(value, label), 1);
    EXPECT_EQ(label, "");
  }
}

}  // namespace
