// SPDX-License-Identifier: Apache-2.0
// The objects named by the put options of the tools (a certificate, an RSA key pair, a
// data object, each made from a file), as the templates a module is given for them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "module/object_rules.h"

namespace p11sim {

struct PutOptions {
  std::string certificate;
  std::string key;
  std::string data;
  std::optional<std::string> label;
  std::optional<std::string> id;
  std::string application = "p11sim";
  bool isPrivate = false;
};

// Bounded read of a whole file; nothing for a missing or oversized file.
std::optional<Bytes> ReadFileBytes(const std::string& path);

// False for an unknown option or when no file is named.
bool ParsePutOptions(const std::vector<std::string>& args, PutOptions& options);

// The attribute lists of the objects the options name, in the order they are stored
// (certificate, private key, public key, data object); empty, or why not.
std::string CollectObjects(const PutOptions& options, std::vector<AttributeList>& objects);

}  // namespace p11sim
