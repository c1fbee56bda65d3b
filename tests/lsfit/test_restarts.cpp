// Restarts until the ends agree: on a fitter whose ends are given per
// start, the rounds stop where two ends agree on the lowest minimum and it
// shows no sign, or where three agree on one with weak signs only, go on
// otherwise, and the lowest end is taken.
#include "lsfit/restarts.h"

#include <gtest/gtest.h>

#include <vector>

namespace vrfb::lsfit {
namespace {

// A fit ending with sum of squares `sse` after `evaluations` evaluations.
FitResult end(double sse, int evaluations) {
  FitResult f;
  f.ok = true;
  f.sse = sse;
  f.objective = sse / 10;
  f.x = {sse};
  f.evaluations = evaluations;
  return f;
}

struct Case {
  const char* what;
  double first;              // the fit from the start
  std::vector<double> ends;  // of the starts, in order
  Standing elsewhere;        // the standing of a result other than sse 1.0 (which is Clean)
  int fitted, lowestReached;
  double result;
  bool lowered;
};

TEST(Restarts, StopWhereTwoEndsAgreeOnASettledLowestMinimum) {
  // Noise unit: the lowest sum of squares over the divisor 10.
  const Case cases[] = {
      {"the first round confirms the first fit", 1.0, {1.01, 5.0, 1.0, 1.0}, Standing::Clean, 2, 2,
       1.0, false},
      {"a lower minimum, confirmed in the second round", 5.0, {1.0, 7.0, 1.05, 9.0},
       Standing::Clean, 4, 2, 1.0, true},
      {"two ends agreeing on a doubtful minimum go on", 3.0, {2.0, 2.0, 1.0, 1.0, 8.0, 8.0},
       Standing::Doubtful, 4, 2, 1.0, true},
      {"three on a weak one end them", 2.0, {2.0, 2.0, 1.0, 1.0}, Standing::Weak, 2, 3, 2.0, false},
      {"three on a doubtful one do not", 2.0, {2.0, 2.0, 1.0, 1.0}, Standing::Doubtful, 4, 2, 1.0,
       true},
      {"never agreed: every start", 3.0, {1.0, 2.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0}, Standing::Clean,
       8, 1, 1.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FitChain chain;
    chain.offer(1, end(c.first, 100), Take::Always);
    std::vector<std::vector<double>> points;
    for (std::size_t i = 0; i < c.ends.size(); ++i) points.push_back({static_cast<double>(i)});
    auto fitter = [&](const double* x0) { return end(c.ends[static_cast<int>(x0[0])], 10); };
    auto standing = [&](const FitResult& best) {
      return best.sse == 1.0 ? Standing::Clean : c.elsewhere;
    };
    RestartPolicy policy;
    const RestartOutcome o = restartUntilAgreed(chain, points, fitter, standing, 10.0, policy,
                                                TaskRunner());
    EXPECT_EQ(o.fitted, c.fitted);
    EXPECT_EQ(o.lowestReached, c.lowestReached);
    EXPECT_EQ(o.lowered, c.lowered);
    EXPECT_EQ(chain.result().sse, c.result);
    EXPECT_EQ(chain.evaluations(), 100 + 10 * c.fitted);
  }
}

TEST(Restarts, CentralStartsLieInTheMiddleOfTheBox) {
  const double lo[2] = {0, 10}, hi[2] = {4, 30};
  const std::vector<std::vector<double>> s = centralStarts(8, 2, lo, hi, 0.5);
  ASSERT_EQ(s.size(), 8u);
  // The first Sobol point is the centre.
  EXPECT_DOUBLE_EQ(s[0][0], 2.0);
  EXPECT_DOUBLE_EQ(s[0][1], 20.0);
  for (const std::vector<double>& p : s) {
    EXPECT_GE(p[0], 1.0);
    EXPECT_LT(p[0], 3.0);
    EXPECT_GE(p[1], 15.0);
    EXPECT_LT(p[1], 25.0);
  }
}

}  // namespace
}  // namespace vrfb::lsfit
