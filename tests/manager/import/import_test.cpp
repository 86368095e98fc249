// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

#include "import/cert_file.h"
#include "import/duplicate_check.h"
#include "import/impcer.h"
#include "import/import_cert_dlg.h"
#include "import/import_result.h"
#include "import/imppk12.h"
#include "import/imppk7.h"
#include "import/object_id.h"
#include "import/object_template.h"
#include "import/pkcs12_walk.h"
#include "support/allocation_count.h"
#include "support/cert_files.h"
#include "support/import_fixture.h"
#include "support/pkcs12_builder.h"
#include "support/stand_in.h"
#include "temp_dir.h"

namespace {

// Exercises the import code beneath the dialog: certificate files, PKCS#7 bundles and PKCS#12 key
// pairs travel from disk through their importers to objects on a simulated token. The fixture
// supplies the module, the session, the queued `answers` to the duplicate question and the
// recorded `messages`; FailCreate makes a chosen object creation fail, to show what is removed
// again. The remaining tests call the helpers directly: PEM rewrapping, identifiers, derivation
// cost, key templates and result codes. State adds up within a test unless Restart() is called.
constexpr char kAliceLabel[] = "Alice's Tokra Test CA ID";
// The 36 characters that open each certificate's CKA_ID; bytes of a UUID follow them.
constexpr char kIdPrefix[] = "A22BC348-28EF-4AA9-A7CF-4B56651FBC7E";
// Large enough that the size limit plays no part in the imports that use it.
constexpr CK_ULONG kRoomy = 1 << 20;

std::string TextOf(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class CertificateImport : public ImportFixture {
 protected:
  // Each call builds a new importer, so `declined` describes the latest call only. `limit` stands
  // for the token's free memory and `values` for the certificates already on it.
  int ImportCer(const std::string& file, CK_ULONG limit = kRoomy, std::vector<certValue> values = {}) {
    CImportCer importer(std::move(values), tokra::DuplicateQuestionBox(nullptr));
    const int rv = importer.ImportFromFile(module->get(), session, limit, certfiles::Path(file));
    declined = importer.WasDeclined();
    return rv;
  }
  int ImportP7(const std::string& file, std::vector<certValue> values = {}) {
    CImportP7 importer(std::move(values), tokra::DuplicateQuestionBox(nullptr));
    const int rv = importer.ImportFromFile(module->get(), session, kRoomy, certfiles::Path(file));
    declined = importer.WasDeclined();
    return rv;
  }
  bool declined = false;
};

// DER, PEM with different line ends and widths, and PEM with surrounding text must all lead to the
// same stored DER value and label.
TEST_F(CertificateImport, EveryFormOfOneCertificateStoresTheSameObject) {
  for (const char* file :
       {"alice.der", "alice.pem", "alice_crlf.pem", "alice_76.pem", "alice_body.txt", "alice_preamble.pem"}) {
    SCOPED_TRACE(file);
    Restart();
    ASSERT_EQ(ImportCer(file), kImportDone);
    const auto stored = NewObjects();
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_EQ(module->created.size(), 1u);
    ExpectCertificateObject(stored[0], module->created[0], "alice", kAliceLabel);
    const auto& id = stored[0].at(CKA_ID);
    // The identifier is the prefix plus the UUID's bytes up to its first zero byte: at least 36
    // bytes, at most 36 + 16 = 52.
    ASSERT_GE(id.size(), 36u);
    ASSERT_LE(id.size(), 52u);
    EXPECT_EQ(std::string(id.begin(), id.begin() + 36), kIdPrefix);
    EXPECT_EQ(std::count(id.begin(), id.end(), 0), 0);
    EXPECT_TRUE(messages.empty());
  }
}

// A file of two bytes counts as unreadable, while a readable text without a certificate is
// unsupported. A certificate that gives no label has a code of its own.
TEST_F(CertificateImport, RefusedFilesStoreNothing) {
  TempDir scratch;
  scratch.Write("hello.cer", "hello, this is no certificate\n");
  scratch.Write("short.cer", "ab");
  struct Case {
    std::string path;
    int code;
  } cases[] = {
      {certfiles::Path("alice_open_armour.pem"), kImportUnsupported},
      {certfiles::Path("nameless.der"), kImportNoLabel},
      {certfiles::Path("missing.cer"), kImportFileUnreadable},
      {scratch.File("short.cer"), kImportFileUnreadable},
      {scratch.File("hello.cer"), kImportUnsupported},
      {certfiles::Path("bundle.p7b"), kImportUnsupported},  // a bundle is no X.509 certificate
  };
  for (const Case& c : cases) {
    // Built by hand because ImportCer looks for its file among the certificate files, and some of
    // these lie in the scratch directory.
    CImportCer importer(std::vector<certValue>{}, tokra::DuplicateQuestionBox(nullptr));
    EXPECT_EQ(importer.ImportFromFile(module->get(), session, kRoomy, c.path), c.code) << c.path;
  }
  EXPECT_TRUE(NewObjects().empty());
}

TEST_F(CertificateImport, SizeLimitIsTheFreeMemoryExactly) {
  const CK_ULONG derSize = certfiles::Read("alice.der").size();
  // For a text file the limit applies to the rewrapped PEM text, not to the file on disk or to the
  // DER inside, so the boundary is measured on the rewrapped text.
  std::string pem;
  ASSERT_TRUE(tokra::RearmourCertificateText(TextOf(certfiles::Read("alice.pem")), pem));
  struct Case {
    const char* file;
    CK_ULONG limit;
    int code;
  } cases[] = {{"alice.der", derSize - 1, kImportNoSpace},
               {"alice.der", derSize, kImportDone},
               {"alice.pem", pem.size() - 1, kImportNoSpace},
               {"alice.pem", pem.size(), kImportDone}};
  for (const Case& c : cases) EXPECT_EQ(ImportCer(c.file, c.limit), c.code) << c.file << " " << c.limit;
  // One object from each of the two rows whose limit equals the size exactly.
  EXPECT_EQ(NewObjects().size(), 2u);
}

TEST_F(CertificateImport, TokenRefusalsAreReported) {
  module->FailCreate(1, CKR_DEVICE_MEMORY);
  EXPECT_EQ(ImportCer("alice.der"), kImportNoSpace);
  // Unlike CKR_DEVICE_MEMORY, this result has no import code of its own and is handed on unchanged
  // as an int.
  module->FailCreate(1, CKR_ATTRIBUTE_VALUE_INVALID);
  EXPECT_EQ(ImportCer("alice.der"), static_cast<int>(CKR_ATTRIBUTE_VALUE_INVALID));
  EXPECT_TRUE(NewObjects().empty());
}

TEST_F(CertificateImport, DuplicateIsStoredOnlyAfterYes) {
  answers = {wxNO, wxYES};
  // Declining is no failure: the code is still kImportDone, and only WasDeclined() tells the
  // caller that nothing was stored.
  EXPECT_EQ(ImportCer("alice.der", kRoomy, {certfiles::CertificateDer("alice")}), kImportDone);
  EXPECT_TRUE(declined);
  EXPECT_TRUE(NewObjects().empty());
  // The PEM file matches a DER value, so the comparison is made on the decoded certificate. The
  // match stands second in the list, so the search has to go past the first entry.
  EXPECT_EQ(ImportCer("alice.pem", kRoomy, {certfiles::CertificateDer("bob"), certfiles::CertificateDer("alice")}),
            kImportDone);
  EXPECT_FALSE(declined);
  EXPECT_EQ(NewObjects().size(), 1u);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "The certificate already exists, continue?");
}

// The importers open no window: they only call the question the dialog gives them.
TEST(DuplicateCheck, AsksOnlyForACertificateAlreadyThere) {
  // Far too short for a certificate, which is enough because the check compares bytes and parses
  // nothing.
  const certValue der = {0x30, 0x03, 0x02, 0x01, 0x07};
  struct Case {
    const char* what;
    std::vector<certValue> values;
    std::optional<bool> answer;  // none: no question given
    bool store;
    // The second row holds the certificate twice and still expects a single question.
    int asked;
  } cases[] = {
      {"not there: stored unasked", {{0x30, 0x00}}, false, true, 0},
      {"there, Yes: stored", {{0x30, 0x00}, der, der}, true, true, 1},
      {"there, No: declined", {der}, false, false, 1},
      {"there, no question: declined", {der}, std::nullopt, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int asked = 0;
    // Stays empty in the row without an answer; the check must then decline instead of calling it.
    tokra::DuplicateQuestion ask;
    if (c.answer) {
      ask = [&] {
        ++asked;
        return *c.answer;
      };
    }
    bool declined = c.store;  // the opposite of what the check must leave
    EXPECT_EQ(tokra::ConfirmStoringCertificate(c.values, der.data(), static_cast<int>(der.size()), ask, declined),
              c.store);
    EXPECT_EQ(declined, !c.store);
    EXPECT_EQ(asked, c.asked);
  }
}

TEST_F(CertificateImport, BundleStoresItsCertificatesInOrder) {
  for (const char* file : {"bundle.p7b", "bundle_pem.p7b"}) {
    SCOPED_TRACE(file);
    Restart();
    ASSERT_EQ(ImportP7(file), kImportDone);
    const auto stored = NewObjects();
    ASSERT_EQ(stored.size(), 3u);
    // Creation order equals bundle order, so created[i] and stored[i] belong to the same
    // certificate.
    ExpectCertificateObject(stored[0], module->created[0], "alice", kAliceLabel);
    ExpectCertificateObject(stored[1], module->created[1], "bob", "Bob's Tokra Test CA ID");
    ExpectCertificateObject(stored[2], module->created[2], "ca", "Tokra Test Root's Tokra Test CA ID");
    EXPECT_NE(stored[0].at(CKA_ID), stored[1].at(CKA_ID));
  }
}

TEST_F(CertificateImport, BundleDuplicatesAskOncePerMatch) {
  answers = {wxNO};
  // A "No" skips just that certificate: bob is left out and the import goes on to ca.
  EXPECT_EQ(ImportP7("bundle.p7b", {certfiles::CertificateDer("bob")}), kImportDone);
  EXPECT_FALSE(declined);  // the last certificate was stored
  auto stored = NewObjects();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].at(CKA_VALUE), certfiles::CertificateDer("alice"));
  EXPECT_EQ(stored[1].at(CKA_VALUE), certfiles::CertificateDer("ca"));
  EXPECT_EQ(messages.size(), 1u);

  answers = {wxNO};
  // Here the last certificate is the declined one, so the whole import reports itself as declined
  // although alice and bob were stored.
  EXPECT_EQ(ImportP7("bundle_pem.p7b", {certfiles::CertificateDer("ca")}), kImportDone);
  EXPECT_TRUE(declined);
  // Nothing was restarted in between: two objects from the first bundle and two from this one.
  EXPECT_EQ(NewObjects().size(), 4u);
}

// A bundle is stored completely or not at all when the token refuses. With the third creation
// failing, the two certificates already created must be destroyed again.
TEST_F(CertificateImport, FailedBundleLeavesNothing) {
  module->FailCreate(3, CKR_DEVICE_MEMORY);
  EXPECT_EQ(ImportP7("bundle.p7b"), kImportNoSpace);
  EXPECT_EQ(module->destroyed, 2);
  // The count starts anew with each FailCreate call, so this means the second creation of the next
  // import.
  module->FailCreate(2, CKR_FUNCTION_FAILED);
  EXPECT_EQ(ImportP7("bundle.p7b"), static_cast<int>(CKR_FUNCTION_FAILED));
  EXPECT_TRUE(NewObjects().empty());
}

// PKCS#7 content of another type and a lone certificate are both unsupported here; only a file
// that cannot be read gets the other code.
TEST_F(CertificateImport, BundleRefusals) {
  EXPECT_EQ(ImportP7("enveloped.p7b"), kImportUnsupported);
  EXPECT_EQ(ImportP7("alice.der"), kImportUnsupported);
  EXPECT_EQ(ImportP7("missing.p7b"), kImportFileUnreadable);
  EXPECT_TRUE(NewObjects().empty());
}

// The body is cut into lines of 64 characters whatever its old line breaks were: 128 characters on
// one line become two lines. Line breaks and a NUL are dropped, spaces are kept, text outside the
// armour is ignored and the opening line may be absent. The label always becomes CERTIFICATE.
TEST(CertificateArmour, TextIsRewrappedIntoOnePemBlock) {
  const std::string line64(64, 'A');
  struct Case {
    std::string text;
    std::string body;  // between the armour lines
  } cases[] = {
      {"-----BEGIN CERTIFICATE-----\n" + line64 + "\nBBBB\n-----END CERTIFICATE-----\n", line64 + "\r\nBBBB"},
      {"-----BEGIN PKCS7-----\r\n" + line64 + line64 + "\r\n-----END PKCS7-----", line64 + "\r\n" + line64},
      {line64 + std::string("C") + '\0' + "-----END X-----", line64 + "\r\nC"},
      {"junk -----BEGIN X----- A B\n-----END X----- trailer", " A B"},
  };
  for (const Case& c : cases) {
    std::string pem;
    ASSERT_TRUE(tokra::RearmourCertificateText(c.text, pem)) << c.text;
    EXPECT_EQ(pem, "-----BEGIN CERTIFICATE-----\r\n" + c.body + "\r\n-----END CERTIFICATE-----") << c.text;
  }
  std::string pem;
  // Armour that is not closed by its dashes is refused, as is a text without a complete END line.
  EXPECT_FALSE(tokra::RearmourCertificateText("-----BEGIN CERTIFICATE\nAAAA\n", pem));
  EXPECT_FALSE(tokra::RearmourCertificateText("AAAA\nEND", pem));
  EXPECT_FALSE(tokra::RearmourCertificateText("-----BEGIN CERTIFICATE\nAAAA\n-----END CERTIFICATE", pem));
}

// A base64-like body of `length` characters, lines of `lineLength` with Unix line ends,
// between armour lines.
std::string ArmouredText(std::size_t length, std::size_t lineLength) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text = "-----BEGIN CERTIFICATE-----\n";
  for (std::size_t at = 0; at < length; ++at) {
    text += kAlphabet[at % 64];
    // A break follows each full line and the last character, but never twice: 130 characters at
    // width 64 break after 64, 128 and 130.
    if ((at + 1) % lineLength == 0 || at + 1 == length) text += '\n';
  }
  return text + "-----END CERTIFICATE-----\n";
}

// The same body as one PEM block of 64-character lines with CR LF breaks.
std::string RewrappedText(std::size_t length) {
  const std::string text = ArmouredText(length, 64);
  std::string pem = "-----BEGIN CERTIFICATE-----\r\n";
  std::size_t lineStart = text.find('\n') + 1;
  for (std::size_t left = length; left > 0;) {
    const std::size_t line = std::min<std::size_t>(left, 64);
    // The break goes between lines only, since the closing armour brings its own. For 130
    // characters `left` is 130, 66 and 2, so the first two lines get one and the last does not.
    pem += text.substr(lineStart, line) + (left > 64 ? "\r\n" : "");
    // The extra 1 skips the line feed in the source text.
    lineStart += line + 1;
    left -= line;
  }
  return pem + "\r\n-----END CERTIFICATE-----";
}

// Rewriting a text must cost one pass, and a text that cannot fit must be refused before
// it is rewritten at all: the file's bytes are all that may be held then.
TEST(CertificateArmour, HugeTextIsRefusedBeforeItIsRewritten) {
  TempDir scratch;
  const std::string text = ArmouredText(16u << 20, 64);
  scratch.Write("huge.cer", text);
  CertificateFileContent content;
  // Created after the test text was built and written, so that only the loading is measured.
  AllocationCount allocations;
  EXPECT_EQ(tokra::LoadCertificateFile(scratch.File("huge.cer"), 1u << 20, content), kImportNoSpace);
  // The 4096 bytes leave room for path strings and other small allocations; a rewritten copy of
  // the 16 MiB body would go far beyond them.
  EXPECT_LE(allocations.Bytes(), text.size() + 4096);
  EXPECT_TRUE(content.bytes.empty());
}

TEST(CertificateArmour, LargeTextIsRewrittenInOnePass) {
  TempDir scratch;
  constexpr std::size_t kLength = 1u << 20;
  // Lines of 76 characters match no 64-character boundary, so the body really has to be rewrapped.
  const std::string text = ArmouredText(kLength, 76);
  const std::string expected = RewrappedText(kLength);
  scratch.Write("large.cer", text);
  CertificateFileContent content;
  {
    AllocationCount allocations;
    ASSERT_EQ(tokra::LoadCertificateFile(scratch.File("large.cer"), expected.size(), content), kImportDone);
    // The file once, the result once: no copy of the body, no growing buffer.
    EXPECT_LE(allocations.Bytes(), text.size() + expected.size() + 4096);
  }
  EXPECT_FALSE(content.der);
  EXPECT_EQ(TextOf(content.bytes), expected);
  // One byte less than the result needs is refused, which shows that the limit above was exact.
  EXPECT_EQ(tokra::LoadCertificateFile(scratch.File("large.cer"), expected.size() - 1, content), kImportNoSpace);
}

TEST(ObjectIdentifiers, UuidBytesAndText) {
  const uuid_t uuid = {0x12, 0xab, 0x00, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x01, 0x23, 0x45, 0x67, 0x89, 0xff};
  // The identifier stops before the first zero byte. Here that is the third byte, so only 0x12 and
  // 0xab follow the prefix.
  EXPECT_EQ(TextOf(tokra::CertificateIdentifierFrom(uuid)), std::string(kIdPrefix) + "\x12\xab");
  const uuid_t leadingZero = {0x00, 0x11};
  // A zero in first place leaves the prefix alone, without anything that tells two certificates
  // apart.
  EXPECT_EQ(TextOf(tokra::CertificateIdentifierFrom(leadingZero)), kIdPrefix);
  const uuid_t noZero = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(tokra::CertificateIdentifierFrom(noZero).size(), 52u);
  // The container name is hexadecimal text, so it keeps all 16 bytes, zeros included.
  EXPECT_EQ(tokra::ContainerNameFrom(uuid), "12ab0034-5678-9abc-def0-0123456789ff");
  EXPECT_NE(tokra::MakeContainerName(), tokra::MakeContainerName());
}

// A zero byte early in the UUID would cut the identifier down to a few bytes that repeat between
// certificates. The time-based UUID is therefore replaced by a random one when its zero comes too
// early, as at index 2. A zero at index 9 is accepted and leaves 9 bytes after the prefix. After
// 16 random attempts the last one is used as it is, so the search always ends.
TEST(ObjectIdentifiers, CertificateUuidIsNeverCutShort) {
  using Uuid = std::array<unsigned char, 16>;
  const Uuid zeroInFront = {0x12, 0xab, 0x00, 0x34, 0x56, 0x78, 0x1a, 0xbc, 0x9e, 0xf0, 1, 2, 3, 4, 5, 6};
  const Uuid zeroFurtherOn = {0x12, 0xab, 0x01, 0x34, 0x56, 0x78, 0x1a, 0xbc, 0x9e, 0x00, 1, 2, 3, 4, 5, 6};
  const Uuid allZero{};
  struct Case {
    const char* what;
    Uuid timeBased;
    std::vector<Uuid> random;  // the random UUIDs in turn, the last one repeating
    std::size_t randomCalls;
    std::size_t idLength;
  } cases[] = {
      {"time-based UUID whole", zeroFurtherOn, {allZero}, 0, 36 + 9},
      // The clock's high bytes stay for milliseconds: another time-based one would be alike.
      {"zero in front: a random one", zeroInFront, {zeroInFront, zeroFurtherOn}, 2, 36 + 9},
      {"never a whole one: bounded, the last", zeroInFront, {allZero}, 16, 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t randomCalls = 0;
    const Bytes id =
        tokra::CertificateIdentifierWith([&](uuid_t out) { std::copy(c.timeBased.begin(), c.timeBased.end(), out); },
                                         [&](uuid_t out) {
                                           // Counts the call and picks its UUID, staying on the
                                           // last entry once the list is used up: with two
                                           // entries, calls 1, 2 and 3 take indexes 0, 1 and 1.
                                           const Uuid& next = c.random[std::min(randomCalls++, c.random.size() - 1)];
                                           std::copy(next.begin(), next.end(), out);
                                         });
    EXPECT_EQ(randomCalls, c.randomCalls);
    EXPECT_EQ(id.size(), c.idLength);
  }
}

// ImportPkcs12 is a plain function without an importer object, so whether the user declined is
// asked through tokra::Pkcs12ImportDeclined() instead of a member.
class Pkcs12Import : public ImportFixture {
 protected:
  int Import(const std::string& file, const std::string& password, const std::vector<certValue>& values = {}) {
    return ImportPkcs12(module->get(), session, certfiles::Path(file), password, values,
                        tokra::DuplicateQuestionBox(nullptr));
  }
};

// Whatever the encryption, MAC or layout, each file must yield the same key pair and certificate
// for alice. An empty password has to open three of the rows.
TEST_F(Pkcs12Import, KeyPairAndItsCertificateFromEveryLayout) {
  struct Case {
    const char* file;
    const char* password;
  } cases[] = {{"alice.p12", "secret"},     {"alice_legacy.p12", "secret"}, {"alice_empty.p12", ""},
               {"alice_nullpass.p12", ""},  {"alice_plain.p12", ""},        {"alice_nomac.p12", "secret"},
               {"chain_ids.p12", "secret"}, {"two_pairs.p12", "secret"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Restart();
    ASSERT_EQ(Import(c.file, c.password), kImportDone);
    ExpectKeyPairObjects(NewObjects(), module->created, "alice", kAliceLabel);
    EXPECT_FALSE(tokra::Pkcs12ImportDeclined());
  }
}

// The password is settled before the token is touched, so not one object may have been created.
// Case matters, and an empty password is wrong for a file that has one.
TEST_F(Pkcs12Import, WrongPasswordsStoreNothing) {
  struct Case {
    const char* file;
    const char* password;
  } cases[] = {{"alice.p12", "wrong"},
               {"alice.p12", ""},
               {"alice_legacy.p12", "Secret"},
               {"alice_empty.p12", "x"},
               {"alice_nomac.p12", "wrong"}};
  for (const Case& c : cases) EXPECT_EQ(Import(c.file, c.password), kImportWrongPassword) << c.file;
  EXPECT_TRUE(module->created.empty());
}

// Missing names are reported as unsupported here, whereas the plain certificate importer has
// kImportNoLabel for them.
TEST_F(Pkcs12Import, UnsupportedContentStoresNothing) {
  struct Case {
    const char* file;
    int code;
  } cases[] = {{"ec.p12", kImportUnsupported},    {"dsa.p12", kImportUnsupported},
               {"pss.p12", kImportUnsupported},   {"nameless.p12", kImportUnsupported},
               {"alice.der", kImportUnsupported}, {"missing.p12", kImportFileUnreadable}};
  for (const Case& c : cases) EXPECT_EQ(Import(c.file, "secret"), c.code) << c.file;
  EXPECT_TRUE(module->created.empty());
}

TEST_F(Pkcs12Import, LegacyFileWithoutTheLegacyProviderIsUnsupported) {
  // A library context of its own with just the default provider, so that the old ciphers are
  // absent no matter what the rest of the process has loaded.
  OSSL_LIB_CTX* modern = OSSL_LIB_CTX_new();
  OSSL_PROVIDER* provider = OSSL_PROVIDER_load(modern, "default");
  Pkcs12Contents contents;
  EXPECT_EQ(tokra::ParsePkcs12(certfiles::Read("alice_legacy.p12"), "secret", modern, contents), kImportUnsupported);
  // A wrong password is still recognised although the content could not be decrypted, because the
  // MAC is checked first.
  EXPECT_EQ(tokra::ParsePkcs12(certfiles::Read("alice_legacy.p12"), "wrong", modern, contents), kImportWrongPassword);
  EXPECT_EQ(tokra::ParsePkcs12(certfiles::Read("alice.p12"), "secret", modern, contents), kImportDone);
  EXPECT_EQ(contents.otherCertificates.size(), 1u);  // the CA certificate, kept aside
  // The parsed key was made within this context, so it has to be released before the provider and
  // the context go.
  contents = {};
  OSSL_PROVIDER_unload(provider);
  OSSL_LIB_CTX_free(modern);
}

// An import creates three objects. If the second is refused, one is destroyed; if the third is
// refused, two more are, and since `destroyed` keeps counting it then stands at 3.
TEST_F(Pkcs12Import, TokenRefusalRemovesWhatWasCreated) {
  module->FailCreate(2, CKR_DEVICE_MEMORY);
  EXPECT_EQ(Import("alice.p12", "secret"), kImportNoSpace);
  EXPECT_EQ(module->destroyed, 1);
  module->FailCreate(3, CKR_GENERAL_ERROR);
  EXPECT_EQ(Import("alice.p12", "secret"), kImportUnsupported);
  EXPECT_EQ(module->destroyed, 3);
  EXPECT_EQ(Import("small.p12", "secret"), kImportKeySizeRange);  // the token takes 1024 to 2048 bits
  EXPECT_TRUE(NewObjects().empty());
  ASSERT_EQ(record->Logout(), CKR_OK);
  // The session is fetched again after the logout, so the import fails for the missing login and
  // not for an old session handle.
  ASSERT_EQ(record->GetSession(&session), CKR_OK);
  EXPECT_EQ(Import("alice.p12", "secret"), kImportNotLoggedIn);
}

// Files whose MAC, certificate safe or key bag asks for 2^31-1 iterations: each such
// derivation would freeze the dialog for minutes. They are refused as unsupported before
// any derivation runs; one that ran could only have ended in 1 (the content was encrypted
// at another count, or the password is wrong) or, for the MAC with the right password, 0.
TEST_F(Pkcs12Import, RuinousIterationCountsAreRefusedBeforeAnyDerivation) {
  using pkcs12build::CostlyPart;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(certfiles::LoadKey("alice"), &EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> certificate(certfiles::LoadCertificate("alice"), &X509_free);
  struct Case {
    CostlyPart part;
    // PKCS#12 derives different keys from a null and from an empty password. Files are built both
    // ways, and both are opened with an empty one.
    const char* builtWith;
    const char* password;
  } cases[] = {{CostlyPart::kMac, "secret", "secret"},
               {CostlyPart::kMac, "secret", "wrong"},
               {CostlyPart::kMac, "", ""},
               {CostlyPart::kMac, nullptr, ""},
               {CostlyPart::kFirstSafe, "secret", "secret"},
               {CostlyPart::kFirstKeyBag, "secret", "secret"},
               {CostlyPart::kFirstKeyBag, "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "part " << static_cast<int>(c.part) << ", password " << c.password);
    // The certificate goes into the first safe and the key into the second, tied together by the
    // same id. The last argument raises the iteration count of the chosen part alone.
    const std::vector<unsigned char> file = pkcs12build::Build(
        {{{nullptr, certificate.get(), "id"}}, {{key.get(), nullptr, "id"}}}, c.builtWith, {c.part, INT32_MAX});
    Pkcs12Contents contents;
    EXPECT_EQ(tokra::ParsePkcs12(file, c.password, tokra::Pkcs12LibraryContext(), contents), kImportUnsupported);
    EXPECT_FALSE(contents.key);
  }
  EXPECT_TRUE(module->created.empty());
}

// The cost is the plain iteration count for PKCS#12 PBE and PBKDF2, and N * r * p for scrypt:
// 16384 * 8 * 3 = 393216. It is reported even above the bound, since refusing is left to the
// caller. An algorithm that derives nothing from a password has no cost at all, which differs from
// a cost of zero.
TEST(Pkcs12Derivations, CostIsTheIterationCountOfEachKind) {
  auto Free = [](X509_ALGOR* algorithm) { X509_ALGOR_free(algorithm); };
  using Algorithm = std::unique_ptr<X509_ALGOR, decltype(Free)>;
  const EVP_CIPHER* aes = EVP_aes_256_cbc();
  struct Case {
    const char* what;
    X509_ALGOR* algorithm;
    std::optional<std::uint64_t> cost;
  } cases[] = {
      {"PKCS#12 PBE", PKCS5_pbe_set(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, 2048, nullptr, 0), 2048},
      {"PBKDF2 at the bound", PKCS5_pbe2_set_iv(aes, 10'000'000, nullptr, 0, nullptr, NID_hmacWithSHA256), 10'000'000},
      {"PBKDF2 at 2^31-1", PKCS5_pbe2_set_iv(aes, INT32_MAX, nullptr, 0, nullptr, NID_hmacWithSHA256), INT32_MAX},
      {"scrypt", PKCS5_pbe2_set_scrypt(aes, nullptr, 0, nullptr, 16384, 8, 3), 16384u * 8u * 3u},
      {"no password-based algorithm", X509_ALGOR_new(), std::nullopt},
  };
  for (const Case& c : cases) {
    // Takes over the algorithm that the table allocated, so each row is released at the end of its
    // turn.
    const Algorithm algorithm(c.algorithm, Free);
    ASSERT_NE(algorithm, nullptr) << c.what;
    EXPECT_EQ(tokra::Pkcs12DerivationCost(algorithm.get()), c.cost) << c.what;
  }
  // Pins the limit that the row "PBKDF2 at the bound" relies on.
  EXPECT_EQ(kMaxPkcs12Iterations, 10'000'000u);
}

// The attribute types of both key templates, in order, with the token's own attributes
// given and left out; everything else stays as it is.
TEST(KeyTemplates, TokenSetAttributesAreGivenOrLeftOut) {
  EVP_PKEY* key = certfiles::LoadKey("alice");
  ASSERT_NE(key, nullptr);
  RsaKeyNumbers numbers;
  tokra::ReadRsaKeyNumbers(key, numbers);
  // The key is gone before the templates are filled, so `numbers` must not depend on it.
  EVP_PKEY_free(key);
  const auto types = [](CAttributeTemplate& attributes) {
    std::vector<CK_ATTRIBUTE_TYPE> list;
    for (CK_ULONG i = 0; i < attributes.size(); ++i) list.push_back(attributes.data()[i].type);
    return list;
  };
  const std::vector<CK_ATTRIBUTE_TYPE> head = {CKA_CLASS, CKA_TOKEN, CKA_PRIVATE, CKA_LABEL, CKA_KEY_TYPE, CKA_ID};
  const std::vector<CK_ATTRIBUTE_TYPE> publicTail = {CKA_SUBJECT, CKA_MODULUS, CKA_PUBLIC_EXPONENT};
  std::vector<CK_ATTRIBUTE_TYPE> privateTail = publicTail;
  privateTail.insert(privateTail.end(),
                     {CKA_PRIVATE_EXPONENT, CKA_PRIME_1, CKA_PRIME_2, CKA_EXPONENT_1, CKA_EXPONENT_2, CKA_COEFFICIENT});
  // The token's own attributes stand between the common head and the tail of each key kind. The
  // lists are compared in order, so moving an attribute fails the test too.
  const auto join = [&](std::vector<CK_ATTRIBUTE_TYPE> given, const std::vector<CK_ATTRIBUTE_TYPE>& tail) {
    std::vector<CK_ATTRIBUTE_TYPE> list = head;
    list.insert(list.end(), given.begin(), given.end());
    list.insert(list.end(), tail.begin(), tail.end());
    return list;
  };
  const struct Case {
    TokenSetAttributes tokenSet;
    std::vector<CK_ATTRIBUTE_TYPE> privateKey, publicKey;
  } cases[] = {
      {TokenSetAttributes::kGiven, join({CKA_LOCAL}, privateTail), join({CKA_LOCAL}, publicTail)},
      {TokenSetAttributes::kLeftOut, join({}, privateTail), join({}, publicTail)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tokenSet == TokenSetAttributes::kGiven ? "given" : "left out");
    CAttributeTemplate privateKey, publicKey;
    tokra::FillPrivateKeyTemplate(privateKey, numbers, "label", "container", {0x30, 0x00}, c.tokenSet);
    tokra::FillPublicKeyTemplate(publicKey, numbers, "label", "container", {0x30, 0x00}, c.tokenSet);
    EXPECT_EQ(types(privateKey), c.privateKey);
    EXPECT_EQ(types(publicKey), c.publicKey);
  }
  // Checks the expected lists themselves: 6 + 1 + 9 attributes for the private key and 6 + 1 + 3
  // for the public key.
  EXPECT_EQ(cases[0].privateKey.size(), 16u);
  EXPECT_EQ(cases[0].publicKey.size(), 10u);
}

// Every result is turned into an import code here, while the certificate importers pass unknown
// ones through. CKR_SESSION_HANDLE_INVALID has no code of its own and shares kImportNoSpace with a
// full token.
TEST(Pkcs12Codes, ModuleResultsMapToCodes) {
  const std::pair<CK_RV, int> cases[] = {{CKR_KEY_TYPE_INCONSISTENT, kImportKeyTypeRefused},
                                         {CKR_PIN_INCORRECT, kImportWrongPassword},
                                         {CKR_USER_NOT_LOGGED_IN, kImportNotLoggedIn},
                                         {CKR_MECHANISM_PARAM_INVALID, kImportKeySizeRange},
                                         {CKR_KEY_SIZE_RANGE, kImportKeySizeRange},
                                         {CKR_GENERAL_ERROR, kImportUnsupported},
                                         {CKR_DEVICE_MEMORY, kImportNoSpace},
                                         {CKR_SESSION_HANDLE_INVALID, kImportNoSpace}};
  for (const auto& [rv, code] : cases) EXPECT_EQ(tokra::Pkcs12CreateFailureCode(rv), code) << rv;
}

TEST_F(Pkcs12Import, DuplicateCertificateAsksFirst) {
  answers = {wxNO, wxYES};
  // A "No" to the certificate gives up the key pair as well: the code is kImportDone, the declined
  // mark is set and nothing is created.
  EXPECT_EQ(Import("alice.p12", "secret", {certfiles::CertificateDer("alice")}), kImportDone);
  EXPECT_TRUE(tokra::Pkcs12ImportDeclined());
  EXPECT_TRUE(module->created.empty());
  EXPECT_EQ(Import("alice.p12", "secret", {certfiles::CertificateDer("alice")}), kImportDone);
  // The second import has to reset the mark left by the first.
  EXPECT_FALSE(tokra::Pkcs12ImportDeclined());
  EXPECT_EQ(NewObjects().size(), 3u);
  EXPECT_EQ(messages.size(), 2u);
  // The mark is not part of the fixture, so it is cleared here for the tests that follow.
  tokra::ClearPkcs12ImportDeclined();
}

}  // namespace
