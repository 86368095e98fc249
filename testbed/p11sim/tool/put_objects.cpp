// SPDX-License-Identifier: Apache-2.0
#include "tool/put_objects.h"

#include <openssl/crypto.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>

#include "scenario/file_objects.h"

namespace p11sim {

std::optional<Bytes> ReadFileBytes(const std::string& path) {
  constexpr std::uintmax_t kMaxFileSize = 1 << 20;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > kMaxFileSize) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  Bytes bytes(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
  return bytes;
}

bool ParsePutOptions(const std::vector<std::string>& args, PutOptions& options) {
  static const std::pair<const char*, std::string PutOptions::*> kTexts[] = {
      {"--certificate", &PutOptions::certificate},
      {"--key", &PutOptions::key},
      {"--data", &PutOptions::data},
      {"--application", &PutOptions::application}};
  static const std::pair<const char*, std::optional<std::string> PutOptions::*> kChoices[] = {
      {"--label", &PutOptions::label}, {"--id", &PutOptions::id}};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--private") {
      options.isPrivate = true;
      continue;
    }
    if (i + 1 >= args.size()) return false;
    const std::string& value = args[++i];
    bool known = false;
    for (const auto& [name, member] : kTexts) {
      if (arg != name) continue;
      options.*member = value;
      known = true;
    }
    for (const auto& [name, member] : kChoices) {
      if (arg != name) continue;
      options.*member = value;
      known = true;
    }
    if (!known) return false;
  }
  return !options.certificate.empty() || !options.key.empty() || !options.data.empty();
}

std::string CollectObjects(const PutOptions& options, std::vector<AttributeList>& objects) {
  using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;
  using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
  X509Ptr certificate(nullptr, &X509_free);
  KeyPtr key(nullptr, &EVP_PKEY_free);
  if (!options.certificate.empty()) {
    auto bytes = ReadFileBytes(options.certificate);
    if (!bytes) return "cannot read " + options.certificate;
    certificate.reset(ParseCertificate(*bytes));
    if (!certificate) return options.certificate + " holds no X.509 certificate";
  }
  if (!options.key.empty()) {
    auto bytes = ReadFileBytes(options.key);
    if (!bytes) return "cannot read " + options.key;
    key.reset(ParsePrivateKey(*bytes));
    OPENSSL_cleanse(bytes->data(), bytes->size());
    if (!key) return options.key + " holds no unencrypted private key";
    if (certificate && EVP_PKEY_eq(key.get(), X509_get0_pubkey(certificate.get())) != 1) {
      return options.key + " does not belong to " + options.certificate;
    }
  }
  const EVP_PKEY* publicKey = key ? key.get() : certificate ? X509_get0_pubkey(certificate.get()) : nullptr;
  const Bytes id = options.id ? Bytes(options.id->begin(), options.id->end()) : publicKey ? KeyId(publicKey) : Bytes();
  std::string label = options.label.value_or(certificate ? CommonName(certificate.get()) : "");
  if (certificate) objects.push_back(CertificateAttributes(certificate.get(), id, label));
  if (key) {
    const Bytes subject = certificate ? SubjectDer(certificate.get()) : Bytes();
    auto pair = RsaKeyPairAttributes(key.get(), id, label, subject);
    if (!pair) return options.key + " is not an RSA key";
    objects.push_back(std::move(pair->first));
    objects.push_back(std::move(pair->second));
  }
  if (!options.data.empty()) {
    auto bytes = ReadFileBytes(options.data);
    if (!bytes) return "cannot read " + options.data;
    const std::string dataLabel = options.label.value_or(std::filesystem::path(options.data).filename().string());
    objects.push_back(DataAttributes(dataLabel, options.application, *bytes, options.isPrivate));
  }
  return {};
}

}  // namespace p11sim
