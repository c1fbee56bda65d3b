// The final report's lines and the result file.
#include "estimation/report.h"

#include <cmath>

#include <gtest/gtest.h>

#include "estimation/run_inputs.h"
#include "scratch.h"
#include "support/capture.h"

namespace vrfb::estimation {
namespace {

using test::InFolder;
using test::ScratchFolder;

const double kX[kParameters] = {20.0, 23.0258509299404568, 25.0, 26.5, 19.0};

const char* const kExpectedResult =
    " Objective Function:       0.104634799332999\n"
    " Optimized Variables: \n"
    " Diffusion coefficient of V2+:  2.06115362243856E-009\n"
    " Diffusion coefficient of V3+:  1.00000000000000E-010\n"
    " Diffusion coefficient of V4+:  1.38879438649640E-011\n"
    " Diffusion coefficient of V5+:  3.09881913872183E-012\n"
    " Diffusion coefficient of protons:  5.60279643753727E-009\n";

TEST(Report, ResultFileHasTheSevenLines) {
  EXPECT_EQ(resultFileText(0.1046347993329985, kX), kExpectedResult);
}

TEST(Report, ConsoleReportFramesTheResultWithBlankLines) {
  const std::string out = test::captureStdout([] {
    writeModeLine(0);
    writeReportOpening();
    writeReportResult(0.1046347993329985, kX);
  });
  const std::string blank = " " + std::string(24, ' ') + "\n";
  const std::string result = kExpectedResult;
  const std::size_t heading = result.find(" Optimized");
  EXPECT_EQ(out, " Mode :            0\n" + blank + " Optimal solution found: \n" + blank +
                     result.substr(0, heading) + blank + result.substr(heading));
}

TEST(Report, ResultFileReplacesAnEarlierOneWhole) {
  ScratchFolder f;
  f.write(kResultFile, std::string(5000, 'x'));  // longer than a result
  InFolder in(f.dir());
  ASSERT_FALSE(writeResultFile(0.1046347993329985, kX).has_value());
  EXPECT_EQ(f.read(kResultFile), kExpectedResult);
  // Nothing but the result is left in the folder.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(f.dir())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST(Report, FailedReplacementLeavesTheTargetAndNoTemporaryFile) {
  ScratchFolder f;
  // A folder in the way of the result file: the rename fails.
  std::filesystem::create_directory(f.dir() / kResultFile);
  f.write(std::string(kResultFile) + "/earlier", "earlier\n");
  std::optional<std::string> error;
  {
    InFolder in(f.dir());
    error = writeResultFile(1.0, kX);
  }
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->rfind("cannot replace \"Estimated parameters.csv\" (", 0), 0u) << *error;
  EXPECT_EQ(f.read(std::string(kResultFile) + "/earlier"), "earlier\n");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(f.dir())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

// A temporary file that cannot be created: the message names the result
// file, not the temporary one.
TEST(Report, FailedCreationNamesTheResultFile) {
  ScratchFolder f;
  std::optional<std::string> error;
  {
    InFolder in(f.dir());
    std::filesystem::remove(f.dir());  // the working folder is gone
    error = writeResultFile(1.0, kX);
  }
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, "cannot write \"Estimated parameters.csv\" (No such file or directory)");
}

}  // namespace
}  // namespace vrfb::estimation
