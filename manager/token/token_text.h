// SPDX-License-Identifier: Apache-2.0
// Text forms of the fixed-width fields and versions the module reports.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <p11-kit/pkcs11.h>

namespace tokra {

// A blank-padded field up to its first zero byte, trailing blanks removed.
std::string TrimmedField(const CK_UTF8CHAR* field, std::size_t width);
// A fixed-width field up to its first zero byte, blanks kept.
std::string RawField(const CK_UTF8CHAR* field, std::size_t width);
// "major.minor" with the minor number always shown with two digits below 10.
std::string VersionText(const CK_VERSION& version);

// A token label as the module takes it: the text followed by blanks up to 32 bytes, no
// terminating zero. Nothing for a text longer than the field.
using LabelField = std::array<CK_UTF8CHAR, 32>;
std::optional<LabelField> MakeLabelField(std::string_view text);

}  // namespace tokra
