// The optimizer loop with an evaluation of the caller's: a serial one on a
// smooth function, quiet or printing, and what the observer of the new
// iterates sees.
#include "estimation/sqp_loop.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/capture.h"

namespace vrfb::estimation {
namespace {

const double kLo[kParameters] = {-5, -5, -5, -5, -5};
const double kHi[kParameters] = {5, 5, 5, 5, 5};
const double kCentre[kParameters] = {1.0, -0.5, 2.0, 0.25, -1.5};

// f(x) = sum (x_k - c_k)^2 with the estimation's forward differences.
struct Quadratic {
  int evaluations = 0;
  double at(const double* x) const {
    double f = 0;
    for (int k = 0; k < kParameters; ++k) f += (x[k] - kCentre[k]) * (x[k] - kCentre[k]);
    return f;
  }
  void operator()(SqpWorkspace& w) {
    ++evaluations;
    EvaluationPoints points;
    evaluationPoints(w.X, kLo, kHi, points);
    double f[kParameters + 1];
    for (int s = 0; s <= kParameters; ++s) f[s] = at(points.point(s));
    completeEvaluation(w, points, f);
  }
};

struct Outcome {
  std::unique_ptr<SqpWorkspace> w = std::make_unique<SqpWorkspace>();
  std::vector<Iterate> iterates;
  std::vector<std::vector<double>> points;
  std::string out;
  int evaluations = 0;
  bool error = false;
};

Outcome runQuadratic(bool print, Optimizer optimizer = nullptr) {
  Outcome o;
  Quadratic q;
  auto observe = [&](const Iterate& it) {
    o.iterates.push_back(it);
    o.points.emplace_back(it.X, it.X + kParameters);
  };
  const SqpLoop loop{kLo, kHi, q, print, observe, optimizer};
  o.out = test::captureStdout([&] { o.error = runSqpLoop(*o.w, loop).has_value(); });
  o.evaluations = q.evaluations;
  return o;
}

TEST(SqpLoop, QuietAndPrintingLoopsEndAtTheSamePoint) {
  const Outcome quiet = runQuadratic(false);
  const Outcome printing = runQuadratic(true);
  ASSERT_FALSE(quiet.error);
  ASSERT_FALSE(printing.error);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(printing.out.rfind(" Mode :", 0), 0u) << printing.out;
  EXPECT_EQ(quiet.w->MODE, sqpMode::kConverged);
  for (int k = 0; k < kParameters; ++k) {
    EXPECT_EQ(quiet.w->X[k], printing.w->X[k]) << k;
    EXPECT_NEAR(quiet.w->X[k], kCentre[k], 1e-3) << k;
  }
  EXPECT_EQ(quiet.points, printing.points);
  // The gradient at an accepted trial point is answered from the record:
  // fewer evaluations than requests.
  int requests = 0;
  for (std::size_t at = 0; (at = printing.out.find(" Objective Function", at)) != std::string::npos;
       ++at) {
    ++requests;
  }
  EXPECT_LT(quiet.evaluations, requests + 1);
}

// The observer sees the start after its evaluation, then every point at
// which the optimizer asked for the gradient, numbered on, with the
// objective there.
TEST(SqpLoop, ObserverSeesTheStartAndEachNewIterate) {
  int calls = 0;
  const int modes[] = {sqpMode::kWantObjective, sqpMode::kWantGradient, sqpMode::kWantObjective,
                       sqpMode::kWantGradient, sqpMode::kConverged};
  auto script = [&](int, int, int, int, double* X, const double*, const double*, double,
                    const double*, double*, double*, double&, int&, int& MODE, double*, int,
                    int*, int, SqpState&) {
    X[0] = 0.5 * (calls + 1);
    MODE = modes[calls++];
  };
  const Outcome o = runQuadratic(false, script);
  ASSERT_FALSE(o.error);
  ASSERT_EQ(o.iterates.size(), 3u);
  const Quadratic q;
  for (std::size_t i = 0; i < o.iterates.size(); ++i) {
    EXPECT_EQ(o.iterates[i].number, static_cast<int>(i));
    EXPECT_EQ(o.iterates[i].FVAL, q.at(o.points[i].data()));
  }
  EXPECT_NEAR(o.points[1][0], 1.0, 1e-12);  // the second return (as the evaluation left it)
  EXPECT_NEAR(o.points[2][0], 2.0, 1e-12);  // the fourth
}

TEST(SqpLoop, APointThatIsNotFiniteStopsTheLoop) {
  auto script = [](int, int, int, int, double* X, const double*, const double*, double,
                   const double*, double*, double*, double&, int&, int& MODE, double*, int, int*,
                   int, SqpState&) {
    X[2] = NAN;
    MODE = sqpMode::kWantObjective;
  };
  const Outcome o = runQuadratic(false, script);
  EXPECT_TRUE(o.error);
  EXPECT_EQ(o.iterates.size(), 1u);  // the start only
}

}  // namespace
}  // namespace vrfb::estimation
