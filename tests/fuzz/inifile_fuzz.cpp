// SPDX-License-Identifier: Apache-2.0
// Language files through the INI engine and the language manager.
#include <cstddef>
#include <cstdint>

#include "fuzz_file.h"
#include "multilang/multilanguage.h"

// Loads each input twice from one scratch file. Read as an INI file, each listed key must look up
// to the value listed beside it; read as a language file, a failed load must leave the language id
// at kEnglish. A breach of either traps, so the fuzzer reports it as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFile file;
  const std::string& path = file.Write(data, size);

  tokra::IniFile ini;
  if (ini.Load(path)) {
    for (const auto& [name, section] : ini.Sections()) {
      for (const auto& [key, value] : section.Values()) {
        if (section.GetValue(key) != value) __builtin_trap();
      }
    }
  }

  tokra::MultiLanguage language;
  if (language.LoadLanguageFile(path)) {
    language.Translate("5031", "Only support %d-%d bit RSA key pair!");
    language.WindowLabel("wxID_OK");
    language.GetInt("5020", 0);
  } else if (language.LanguageId() != tokra::MultiLanguage::kEnglish) {
    __builtin_trap();
  }
  return 0;
}
