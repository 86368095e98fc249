// SPDX-License-Identifier: Apache-2.0
// Feeds arbitrary bytes to the log configuration reader.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/msglog.h"

namespace {

// Writes each input to conf/msglog.cfg below a temporary folder, makes that folder the root of a
// fresh CMsgLog and has it read the configuration; tag levels are checked only after a successful
// read. The folder is created once, on first use, and the process id in its name keeps parallel
// runs apart.
const std::filesystem::path& FuzzRoot() {
  static const std::filesystem::path root = [] {
    auto dir = std::filesystem::temp_directory_path() / ("msglog-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "conf");
    return dir;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto config = FuzzRoot() / "conf" / "msglog.cfg";
  if (FILE* file = std::fopen(config.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  CMsgLog log((FuzzRoot() / "fuzz.log").string());
  log.SetEnvRoot(FuzzRoot().c_str());
  if (log.ReadConfigure()) {
    log.CheckTagLevel(kTkr9kLogTag, MSGLOG_LEVEL_ERROR);
    log.CheckTagLevel("", MSGLOG_LEVEL_INFO);
  }
  return 0;
}
