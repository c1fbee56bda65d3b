// The signs that a fit of the cell stopped short, on constructed rows and
// residuals of the small folder (ten rows per stage, nine measured), and
// the doubts and notice they leave.
#include "analysis/fit_doubts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "estimation/run_folder.h"

namespace vrfb::analysis {
namespace {

using test::kSmallFolder;
using test::readRunFolder;

constexpr int N = 10;
// The bounds are on x, where D = exp(-x), so the lower bound of x is the largest D: 18.4207 is D =
// 1e-8 and 29.9336 is D = 1e-13. The fifth coefficient has a range of its own.
const double kLo[5] = {18.4207, 18.4207, 18.4207, 18.4207, 16.1181};
const double kHi[5] = {29.9336, 29.9336, 29.9336, 29.9336, 25.3284};
// Strictly between the bounds in each coordinate, so this point alone gives no sign of a
// coefficient on its bound.
const std::vector<double> kInside = {23.7, 24.9, 24.2, 24.6, 20.5};

// Rows 1..9 of each stage reached and counted, row 10 neither; residual
// `v(i)` in row i of both stages.
struct Simulated {
  estimation::SimulationRows rows;
  // Both vectors hold two entries per row, and these initial values are what row 10 keeps:
  // residual 0, not counted.
  std::vector<double> r = std::vector<double>(2 * N, 0.0);
  std::vector<unsigned char> counted = std::vector<unsigned char>(2 * N, 0);
};

// Only stage one's reached row can be varied; 10 puts it one past the last measured row, while the
// residuals and the counted rows stay the same.
template <class V>
Simulated simulated(V v, int reachedOne = 9) {
  Simulated s;
  s.rows.ok = true;
  s.rows.N = N;
  s.rows.reached[0] = reachedOne;
  s.rows.reached[1] = 9;
  for (int i = 1; i <= 9; ++i) {
    // The stages alternate in the vectors: row 3, for example, fills entry 4 for stage one and
    // entry 5 for stage two.
    for (int k : {2 * (i - 1), 2 * (i - 1) + 1}) {
      s.r[k] = v(i);
      s.counted[k] = 1;
    }
  }
  return s;
}

TEST(FitDoubts, SignsOfAFitThatMayHaveStoppedShort) {
  const auto run = readRunFolder(kSmallFolder);
  const CellResiduals model(*run);
  // The cases rest on this: with 9 as the last measured row, reaching 9 is right and reaching 10
  // is a row too many.
  ASSERT_EQ(model.lastMeasured(0), 9);
  ASSERT_EQ(model.lastMeasured(1), 9);
  // The sign flips at every row, so all neighbouring pairs change sign and the runs test has
  // nothing to object to.
  auto noise = [](int i) { return i % 2 ? 1e-3 : -1e-3; };
  auto oneSide = [](int) { return 1e-3; };
  // Residuals at the integrator's own error: smooth, not noise.
  auto tiny = [](int) { return 1e-9; };
  std::vector<double> onBound = kInside;
  onBound[3] = kHi[3];

  struct Case {
    const char* what;
    Simulated s;
    std::vector<double> x;
    // `quiet` is not itself a sign: the case at the simulation's own error sets it and still
    // expects `any` to be false.
    bool any, wrongRows, runsFail, quiet;
    std::vector<int> bound;
  };
  const Case cases[] = {
      {"noise on the measured rows", simulated(noise), kInside, false, false, false, false, {}},
      {"one sign throughout", simulated(oneSide), kInside, true, false, true, false, {}},
      {"one sign at the simulation's own error", simulated(tiny), kInside, false, false, false,
       true, {}},
      {"a row past the measured ones", simulated(noise, 10), kInside, true, true, false, false, {}},
      {"a coefficient on its bound", simulated(noise), onBound, true, false, false, false, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FitSigns s = signsOf(model, c.s.rows, c.x, c.s.r, c.s.counted, kLo, kHi);
    EXPECT_EQ(s.any(), c.any);
    EXPECT_EQ(s.wrongRows(), c.wrongRows);
    EXPECT_EQ(s.runsFail(), c.runsFail);
    EXPECT_EQ(s.quiet, c.quiet);
    EXPECT_EQ(s.onBound, c.bound);
    // Nine counted rows give 8 neighbouring pairs per stage, 16 in both; no pair joins the two
    // stages, and reaching row 10 adds none.
    EXPECT_EQ(s.runs.pairs, 16);
  }
}

TEST(FitDoubts, DoubtsLeftAtTheResultAndTheirNotice) {
  const auto run = readRunFolder(kSmallFolder);
  const CellResiduals model(*run);
  std::vector<double> x = kInside;
  x[1] = kLo[1];
  x[3] = kHi[3];
  // One sign throughout and a row too many, together with the two bounds in x, raise three signs
  // at once.
  const Simulated sim = simulated([](int) { return 1e-3; }, 10);
  const FitSigns signs = signsOf(model, sim.rows, x, sim.r, sim.counted, kLo, kHi);
  RestartReport restarts;
  restarts.made = true;
  restarts.outcome.ends = 9;
  restarts.outcome.lowestReached = 1;
  // The remaining three doubts come from the other arguments: the negative profile difference, the
  // single start of 9 at the lowest objective, and the stop reason.
  const std::vector<Doubt> d = doubtsAt(signs, -0.75, restarts, lsfit::StopReason::IterationLimit);
  const std::vector<std::string> reasons = {"wrong-rows",    "at-bound",        "residual-runs",
                                            "lower-profile", "starts-disagree", "not-converged"};
  // The order is checked as well as the content, and the size must match before d is indexed
  // below.
  ASSERT_EQ(d.size(), reasons.size());
  for (std::size_t i = 0; i < d.size(); ++i) EXPECT_EQ(d[i].reason, reasons[i]);
  EXPECT_EQ(d[0].text,
            "stage one reaches 10 rows where 9 are measured (the fit ends against a wall)");
  EXPECT_EQ(d[1].text, "D(V3+) and D(V5+) are on bounds");
  // With 16 pairs, noise would change sign 8 times with a standard deviation of 2; no change at
  // all gives z = (0 - 8) / 2 = -4.0.
  EXPECT_EQ(d[2].text,
            "the residuals change sign between only 0 % of neighbouring rows, against half for "
            "noise (runs test z = -4.0)");
  EXPECT_EQ(d[3].text, "a profile found a point 0.75 noise units lower");
  EXPECT_EQ(d[4].text, "of 9 fits from different starts only one reached the lowest objective");
  EXPECT_EQ(d[5].text, "the fit stopped at its iteration limit");
  // The notice is built from the doubts passed in, here two of the six, joined by semicolons in
  // the order given.
  EXPECT_EQ(doubtNotice({d[1], d[3]}),
            "the fit may have stopped short of the minimum: D(V3+) and D(V5+) are on bounds; a "
            "profile found a point 0.75 noise units lower");

  // A clean result leaves none: no sign, no lower profile point (NaN), no
  // restarts, a fit that converged.
  const Simulated clean = simulated([](int i) { return i % 2 ? 1e-3 : -1e-3; });
  const FitSigns none = signsOf(model, clean.rows, kInside, clean.r, clean.counted, kLo, kHi);
  EXPECT_TRUE(doubtsAt(none, std::nan(""), RestartReport{}, lsfit::StopReason::Converged).empty());
}

}  // namespace
}  // namespace vrfb::analysis
