// SPDX-License-Identifier: Apache-2.0
// Language-name lookups through the second INI reader.
#include <cstddef>
#include <cstdint>

#include "fuzz_file.h"
#include "multilang/cinifile.h"

// Parses each input from a scratch file and traps when sections and section names differ in
// number, or a section's names and values do, then looks up one key the input may lack.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFile file;
  CIniFile reader(file.Write(data, size));
  reader.ReadFile();
  if (reader.Sections().size() != reader.SectionNames().size()) __builtin_trap();
  for (const auto& section : reader.Sections()) {
    if (section.names.size() != section.values.size()) __builtin_trap();
  }
  reader.GetValue("settings", "Language", "");
  return 0;
}
