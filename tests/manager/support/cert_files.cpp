// SPDX-License-Identifier: Apache-2.0
#include "support/cert_files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <openssl/pem.h>

#include "support/pkcs12_builder.h"
#include "temp_dir.h"

namespace certfiles {

namespace {

void Write(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Returns an object the caller must free. The file is closed before the result is checked, so a
// decoding failure does not leave it open.
template <typename T, typename Reader>
T* ReadPem(const std::string& path, Reader reader) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) throw std::runtime_error("missing " + path);
  T* object = reader(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  if (object == nullptr) throw std::runtime_error("unreadable " + path);
  return object;
}

X509* CertificateAt(const std::string& path) { return ReadPem<X509>(path, PEM_read_X509); }

EVP_PKEY* KeyAt(const std::string& path) { return ReadPem<EVP_PKEY>(path, PEM_read_PrivateKey); }

class MadeFiles {
 public:
  MadeFiles() {
    EVP_PKEY* alice = KeyAt(Path("alice.key"));
    EVP_PKEY* bob = KeyAt(Path("bob.key"));
    X509* aliceCert = CertificateAt(Path("alice.pem"));
    X509* bobCert = CertificateAt(Path("bob.pem"));
    X509* ca = CertificateAt(Path("ca.pem"));
    Write(built_.File("chain_ids.p12"),
          pkcs12build::Build(
              {{{nullptr, ca, "ca-id"}, {nullptr, aliceCert, "alice-id"}}, {{alice, nullptr, "alice-id"}}}, "secret"));
    Write(built_.File("two_pairs.p12"),
          pkcs12build::Build({{{alice, nullptr, "alice-id"}, {bob, nullptr, "bob-id"}},
                              {{nullptr, bobCert, "bob-id"}, {nullptr, aliceCert, "alice-id"}}},
                             "secret"));
    Write(built_.File("alice_nullpass.p12"),
          pkcs12build::Build({{{nullptr, aliceCert, "alice-id"}}, {{alice, nullptr, "alice-id"}}}, nullptr));
    for (X509* certificate : {aliceCert, bobCert, ca}) X509_free(certificate);
    for (EVP_PKEY* key : {alice, bob}) EVP_PKEY_free(key);
  }
  // Files built here are in the private directory, the others in the build's.
  std::string Path(const std::string& name) const {
    const std::string built = built_.File(name);
    return std::filesystem::exists(built) ? built : std::string(CERT_FILES_DIR) + "/" + name;
  }

 private:
  TempDir built_;
};

// Built on first use and kept until the process ends, so the PKCS#12 files are made once for all
// tests.
const MadeFiles& Files() {
  static const MadeFiles* files = new MadeFiles;
  return *files;
}

}  // namespace

std::string Path(const std::string& name) { return Files().Path(name); }

std::vector<unsigned char> Read(const std::string& name) {
  std::ifstream in(Path(name), std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Takes the bare name ("alice"), where Path and Read take the file name with its extension.
X509* LoadCertificate(const std::string& name) { return CertificateAt(Path(name + ".pem")); }

EVP_PKEY* LoadKey(const std::string& name) { return KeyAt(Path(name + ".key")); }

std::vector<unsigned char> CertificateDer(const std::string& name) {
  X509* certificate = LoadCertificate(name);
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  std::vector<unsigned char> bytes(der, der + length);
  OPENSSL_free(der);
  X509_free(certificate);
  return bytes;
}

}  // namespace certfiles
