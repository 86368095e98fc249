// SPDX-License-Identifier: Apache-2.0
// Cost of loading a language file and of one text lookup, and the worst case of the
// escape handling (a long run of backslashes).
#include <string>

#include <benchmark/benchmark.h>

#include "multilang/inifile.h"
#include "multilang/multilanguage.h"

namespace {

const std::string kChineseFile = tokra::MultiLanguage::LanguageFilePath(TOKRA_LANG_DIR, "tokradmin", 2052);

void BM_LoadLanguageFile(benchmark::State& state) {
  for (auto _ : state) {
    tokra::MultiLanguage language;
    benchmark::DoNotOptimize(language.LoadLanguageFile(kChineseFile));
  }
}
BENCHMARK(BM_LoadLanguageFile);

void BM_TranslateText(benchmark::State& state) {
  tokra::MultiLanguage language;
  if (!language.LoadLanguageFile(kChineseFile)) state.SkipWithError("shipped file did not load");
  for (auto _ : state) {
    benchmark::DoNotOptimize(language.Translate("5031", "Only support %d-%d bit RSA key pair!"));
  }
}
BENCHMARK(BM_TranslateText);

void BM_UnescapeBackslashRun(benchmark::State& state) {
  const std::string value(static_cast<std::size_t>(state.range(0)), '\\');
  for (auto _ : state) benchmark::DoNotOptimize(tokra::UnescapeIniValue(value));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_UnescapeBackslashRun)->RangeMultiplier(8)->Range(64, 32768)->Complexity();

}  // namespace
