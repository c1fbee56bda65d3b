// Test helper: the run description of a working folder, read from a
// scratch copy in which some files are replaced.
#pragma once

#include <initializer_list>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "estimation/run_inputs.h"
#include "estimation/scratch.h"

namespace vrfb::test {

// The folders the tests read.
inline const fs::path kSmallFolder = fs::path(VRFB_TEST_DATA).parent_path().parent_path() /
                                     "estimation" / "data" / "small";
inline const fs::path kGoldenCases =
    fs::path(VRFB_TEST_DATA).parent_path().parent_path() / "golden" / "cases";

// Kept on the heap: a run refers to its description for as long as it lives.
inline std::unique_ptr<estimation::RunDescription> readRunFolder(
    const fs::path& folder,
    std::initializer_list<std::pair<const char*, const char*>> replaced = {}) {
  ScratchFolder f;
  f.copyFrom(folder);
  for (const auto& [name, content] : replaced) f.write(name, content);
  auto run = std::make_unique<estimation::RunDescription>();
  InFolder in(f.dir());
  auto e = estimation::readRunDescription(*run);
  EXPECT_FALSE(e.has_value()) << e->text();
  return run;
}

}  // namespace vrfb::test
