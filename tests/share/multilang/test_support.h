// SPDX-License-Identifier: Apache-2.0
// Helpers shared by the language layer's tests.
#pragma once

#include <cctype>

#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"

// Names parameterised cases after their "what" text.
struct CaseName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    std::string name = info.param.what;
    for (char& ch : name) {
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
  }
};
