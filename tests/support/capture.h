// Standard output captured while a piece of test code runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace vrfb::test {

// Runs f with standard output captured and returns what it printed.
template <class F>
std::string captureStdout(F&& f) {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

}  // namespace vrfb::test
