// SPDX-License-Identifier: Apache-2.0
// The PKCS#11 modules registered with p11-kit, read through libp11-kit itself.
#pragma once

#include <string>
#include <vector>

namespace tokra {

struct RegisteredModule {
  std::string name;  // the registration's name, as p11-kit gives it
  std::string file;  // the module's library file

  bool operator==(const RegisteredModule&) const = default;
};

// In p11-kit's order; p11-kit leaves out disabled registrations. Loading them maps each
// module's library into the process (without initialising it) until the list is made.
std::vector<RegisteredModule> RegisteredModules();

// The file the dynamic loader is to open for the module named on the command line: a
// path (anything with a slash) as given, the file of a registered module of that name,
// else the text itself, for the loader to search its path.
std::string ModuleFileFor(const std::string& choice);

}  // namespace tokra
