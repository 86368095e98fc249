// SPDX-License-Identifier: Apache-2.0
// Import of files made to hold the dialog: a 16 MiB text ".cer" against a token's free
// memory, and PKCS#12 files whose MAC, encrypted safe or shrouded key asks for 2^31-1
// iterations. Each must be refused within a fraction of a second.
#include <benchmark/benchmark.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <openssl/x509.h>

#include "bench_certificates.h"
#include "import/cert_file.h"
#include "import/import_result.h"
#include "import/pkcs12_walk.h"
#include "support/pkcs12_builder.h"

namespace {

constexpr std::size_t kHugeText = 16u << 20;
constexpr std::size_t kFreeMemory = 32u << 10;

// A text ".cer" of `size` bytes: base64 lines between armour lines, in the temporary folder.
std::string HugeTextFile(std::size_t size) {
  std::string path =
      (std::filesystem::temp_directory_path() / ("tokradmin-bench-" + std::to_string(::getpid()) + ".cer")).string();
  std::string text = "-----BEGIN CERTIFICATE-----\n";
  const std::string line(64, 'Q');
  while (text.size() < size) text += line + '\n';
  text += "-----END CERTIFICATE-----\n";
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  return path;
}

void BM_HugeTextCertificate(benchmark::State& state) {
  const std::string path = HugeTextFile(kHugeText);
  CertificateFileContent content;
  for (auto _ : state) {
    if (tokra::LoadCertificateFile(path, kFreeMemory, content) != kImportNoSpace) {
      state.SkipWithError("the text was not refused as too large");
      break;
    }
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_HugeTextCertificate)->Unit(benchmark::kMillisecond);

void BM_CostlyPkcs12(benchmark::State& state, pkcs12build::CostlyPart part) {
  const BenchKey key = MakeRsaKey(2048);
  const std::vector<unsigned char> der = MakeCertificate(key.get(), "Holder", 1);
  const unsigned char* cursor = der.data();
  std::unique_ptr<X509, decltype(&X509_free)> certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())),
                                                          &X509_free);
  const std::vector<unsigned char> file = pkcs12build::Build(
      {{{nullptr, certificate.get(), "id"}}, {{key.get(), nullptr, "id"}}}, "secret", {part, INT32_MAX});
  for (auto _ : state) {
    Pkcs12Contents contents;
    if (tokra::ParsePkcs12(file, "secret", tokra::Pkcs12LibraryContext(), contents) != kImportUnsupported) {
      state.SkipWithError("the file was not refused as unsupported");
      break;
    }
  }
}
BENCHMARK_CAPTURE(BM_CostlyPkcs12, mac, pkcs12build::CostlyPart::kMac)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CostlyPkcs12, encrypted_safe, pkcs12build::CostlyPart::kFirstSafe)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CostlyPkcs12, shrouded_key, pkcs12build::CostlyPart::kFirstKeyBag)->Unit(benchmark::kMillisecond);

}  // namespace
