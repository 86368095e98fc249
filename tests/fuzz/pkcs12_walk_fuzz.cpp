// SPDX-License-Identifier: Apache-2.0
// PKCS#12 files as the importer decodes them: MAC check and the walk over the bags, with
// a password and with the empty one.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "import/pkcs12_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<unsigned char> der(data, data + size);
  for (const char* password : {"secret", ""}) {
    Pkcs12Contents contents;
    tokra::ParsePkcs12(der, password, tokra::Pkcs12LibraryContext(), contents);
  }
  return 0;
}
