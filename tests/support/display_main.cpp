// SPDX-License-Identifier: Apache-2.0
// The main of every test program that opens windows: the program gets an X server of its
// own before its tests run, so that tests running in parallel never share one.
#include <gtest/gtest.h>

#include <iostream>

#include "private_display.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests (CTest does so at each run) needs no server.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  std::string why;
  const auto display = testdisplay::PrivateDisplay::Start(why);
  if (display == nullptr) {
    std::cerr << "no X server of this test's own: " << why << "\n";
    return 1;
  }
  return RUN_ALL_TESTS();
}
