// The word of doubt after the default method's report: the bounded
// Gauss-Newton step's predicted fall of the sum of squares in noise units,
// where it can be made, and the notice's words.
#include "estimation/least_squares_check.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "estimation/estimation_run.h"
#include "estimation/run_folder.h"
#include "support/capture.h"

namespace vrfb::estimation {
namespace {

using test::kGoldenCases;
using test::kSmallFolder;
using test::readRunFolder;

std::string noticeFor(double noiseUnits) {
  LeastSquaresCheck c;
  c.made = true;
  c.noiseUnits = noiseUnits;
  const auto text = leastSquaresNotice(c);
  return text ? *text : "";
}

// On the example the default method ends 69 noise units above the
// least-squares minimum; the step predicts 23 of them.
TEST(LeastSquaresCheck, TheExampleGetsTheNotice) {
  auto run = readRunFolder(test::fs::path(VRFB_EXAMPLES) / "basic");
  EstimationRun estimation(*run, 4);
  test::captureStdout([&] { ASSERT_FALSE(runEstimation(estimation).has_value()); });
  const LeastSquaresCheck c = checkGaussNewtonStep(*run, estimation.X, estimation.pool);
  ASSERT_TRUE(c.made);
  EXPECT_NEAR(c.sigma2, c.sse / (166 - 5), 1e-20);  // 166 counted rows
  EXPECT_GT(c.noiseUnits, 20);
  EXPECT_LT(c.noiseUnits, 30);
  EXPECT_EQ(c.simulations, 11);  // the point and both sides of five columns
  EXPECT_EQ(leastSquaresNotice(c),
            "the least-squares minimum lies about 23 noise units below this result; "
            "--method least-squares fits it and reports the uncertainty");
}

// Where the check cannot be made it says nothing: every simulation fails
// (no output times, a refused tolerance), or no more rows count than five.
TEST(LeastSquaresCheck, NoNoticeWhereTheCheckCannotBeMade) {
  struct Case {
    const char* name;
    std::unique_ptr<RunDescription> run;
  };
  Case cases[] = {
      {"nout_zero", readRunFolder(kGoldenCases / "nout_zero")},
      {"negative_tolerance", readRunFolder(kGoldenCases / "negative_tolerance")},
      {"four counted rows",
       readRunFolder(kSmallFolder, {{"Experimental conditions.txt",
                                     "0.05\n240.0\n200.0\n2\n10.5\n9.2\n0.15\n1.26\n"}})},
  };
  // Two output times per stage, and no measurement after them.
  RunInputs& four = cases[2].run->inputs;
  for (int k = 4; k < 2 * four.N; ++k) four.measured[k] = 0.0;
  parallel::WorkerPool pool(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LeastSquaresCheck check = checkGaussNewtonStep(*c.run, c.run->inputs.X, pool);
    EXPECT_FALSE(check.made);
    EXPECT_EQ(check.simulations, 1);  // the point only
    EXPECT_FALSE(leastSquaresNotice(check).has_value());
  }
}

TEST(LeastSquaresCheck, NoiseUnitsAreRoundedToTwoSignificantDigits) {
  const std::string head = "the least-squares minimum lies about ";
  const std::string tail =
      " noise units below this result; --method least-squares fits it and reports the "
      "uncertainty";
  const struct {
    double units;
    const char* shown;  // empty: no notice
  } cases[] = {{1.0, "1.0"},   {1.04, "1.0"},   {9.94, "9.9"},    {9.96, "10"},
               {12.88, "13"},  {161.4, "160"},  {1234.5, "1200"}, {0.999, ""},
               {-3.0, ""},     {std::numeric_limits<double>::quiet_NaN(), ""}};
  for (const auto& c : cases) {
    const std::string want = *c.shown ? head + c.shown + tail : "";
    EXPECT_EQ(noticeFor(c.units), want) << c.units;
  }
  LeastSquaresCheck notMade;
  notMade.noiseUnits = 50;
  EXPECT_FALSE(leastSquaresNotice(notMade).has_value());
}

}  // namespace
}  // namespace vrfb::estimation
