// The runs test of residual signs: its count of sign changes per series,
// the series of interleaved residuals kept apart, the rows that do not
// count left out, and no test on too few pairs.
#include "lsfit/runs_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vrfb::lsfit {
namespace {

TEST(RunsTest, CountsTheSignChangesOfEachSeries) {
  struct Case {
    const char* what;
    std::vector<double> r;
    std::vector<unsigned char> counted;  // empty: all count
    int stride;
    int pairs, changes;
  };
  // 40 residuals.
  std::vector<double> alternating, stretch, interleaved;
  for (int i = 0; i < 40; ++i) {
    alternating.push_back(i % 2 ? 1.0 : -1.0);
    stretch.push_back(i < 20 ? 1.0 : -1.0);
    // Two series, each one stretch of each sign: the stride keeps them apart.
    interleaved.push_back((i % 2 ? i < 20 : i >= 20) ? 1.0 : -1.0);
  }
  std::vector<unsigned char> everyOther(40, 1);
  for (int i = 0; i < 40; i += 2) everyOther[i] = 0;
  const Case cases[] = {
      {"alternating: every pair changes", alternating, {}, 1, 39, 39},
      {"one stretch of each sign", stretch, {}, 1, 39, 1},
      {"two interleaved series", interleaved, {}, 2, 38, 2},
      {"rows that do not count are skipped", alternating, everyOther, 1, 19, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunsTest t = runsTest(c.r.data(), c.counted.empty() ? nullptr : c.counted.data(),
                                static_cast<int>(c.r.size()), c.stride);
    EXPECT_EQ(t.pairs, c.pairs);
    EXPECT_EQ(t.changes, c.changes);
    EXPECT_DOUBLE_EQ(t.z, (c.changes - 0.5 * c.pairs) / (0.5 * std::sqrt(1.0 * c.pairs)));
  }
}

TEST(RunsTest, TooFewPairsGiveNoTest) {
  const std::vector<double> r = {1, -1, 1, -1, 1, -1, 1, -1, 1, -1};  // 9 pairs
  const RunsTest t = runsTest(r.data(), nullptr, 10);
  EXPECT_EQ(t.pairs, 9);
  EXPECT_TRUE(std::isnan(t.z));
}

}  // namespace
}  // namespace vrfb::lsfit
