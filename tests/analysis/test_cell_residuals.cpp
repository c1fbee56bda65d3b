// The cell's residual model in its two forms: the approach form's rules on
// top of the exact residuals of the same simulation, row by row.
#include "analysis/cell_residuals.h"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "cell/stage_callbacks.h"
#include "common/onebased.h"
#include "estimation/run_folder.h"

namespace vrfb::analysis {
namespace {

using test::kSmallFolder;
using test::readRunFolder;

// Ten rows per stage, simulated without noise at kTruth, where both stages
// stop at their cut-off between output times 8 and 9 (240 s and 200 s
// apart); the measured curves end in row 9.
const double kTruth[5] = {23.7189981105004, 24.922970914826337, 24.229823734266393,
                          24.635288842374557, 20.540944280152456};
constexpr int N = 10;

// The small folder with a measured stage one that goes on past its
// simulated cut-off (row 10 measured) and a measured stage two that ends a
// row before it (row 9 not measured).
std::unique_ptr<estimation::RunDescription> shiftedMeasurements() {
  auto run = readRunFolder(kSmallFolder);
  Mat1 m(run->inputs.measured, 2);
  m(1, 10) = 1.75;
  m(2, 9) = 0.0;
  return run;
}

TEST(CellResiduals, ApproachFormFollowsItsRulesOnTheExactResiduals) {
  const auto owned = shiftedMeasurements();
  const estimation::RunDescription& run = *owned;
  const CellResiduals exact(run);
  CellResiduals approach(run, CellForm::Approach);
  const double anchor[5] = {kTruth[0] + 0.5, kTruth[1] - 1.0, kTruth[2], kTruth[3],
                            kTruth[4] + 2.0};
  approach.setAnchor(anchor);
  ASSERT_EQ(exact.residualCount(), 2 * N);
  ASSERT_EQ(approach.residualCount(), 2 * N + 2 + 5);
  EXPECT_EQ(approach.objectiveDivisor(), exact.objectiveDivisor());

  std::vector<double> r(exact.residualCount()), a(approach.residualCount());
  std::vector<unsigned char> rc(r.size()), ac(a.size());
  estimation::SimulationRows rows;
  const lsfit::Evaluation e = exact.evaluate(kTruth, r.data(), rc.data(), rows);
  const lsfit::Evaluation f = approach.evaluate(kTruth, a.data(), ac.data());
  ASSERT_TRUE(e.ok);
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.piece, e.piece);
  ASSERT_EQ(rows.reached[0], 9);
  ASSERT_EQ(rows.reached[1], 9);

  for (int k = 0; k < 2 * N; ++k) EXPECT_EQ(ac[k], rc[k]) << k;
  // Stage one stopped short of its measured row 10: the exact residual
  // counts the measured value in full, the approach form holds the
  // simulated voltage at the cut-off.
  EXPECT_EQ(r[2 * 9], 1.75);
  EXPECT_EQ(a[2 * 9], 1.75 - cell::kChargeCutoff);
  // Stage two ran past its measured curve into row 9 (measured 0): cut-off
  // minus simulated voltage, against 0 minus simulated.
  const double v29 = rows.at(2, 9).simulated;
  EXPECT_EQ(r[2 * 8 + 1], -v29);
  EXPECT_EQ(a[2 * 8 + 1], cell::kDischargeCutoff - v29);
  // Every other row is the same in both forms.
  for (int k = 0; k < 2 * N; ++k) {
    if (k != 2 * 9 && k != 2 * 8 + 1) {
      EXPECT_EQ(a[k], r[k]) << k;
    }
  }

  // The cut-off times, pulled into the interval where each measured curve
  // ends: stage one's last measured row is 10, so (2160 s, inf); stage
  // two's is 8, so (1400 s, 1600 s]. 0.1 V per output interval.
  const double t1 = rows.at(1, 9).time, t2 = rows.at(2, 9).time;
  ASSERT_LT(t1, 2160.0);
  ASSERT_GT(t2, 1600.0);
  EXPECT_DOUBLE_EQ(a[2 * N], 0.1 * (t1 - 2160.0) / 240.0);
  EXPECT_DOUBLE_EQ(a[2 * N + 1], 0.1 * (t2 - 1600.0) / 200.0);
  // The anchor: 1 mV per unit of x away from it.
  for (int j = 0; j < 5; ++j) {
    EXPECT_DOUBLE_EQ(a[2 * N + 2 + j], 1.0e-3 * (kTruth[j] - anchor[j])) << j;
  }
  for (int k = 2 * N; k < approach.residualCount(); ++k) EXPECT_EQ(ac[k], 0) << k;
}

// Where every stage reaches exactly its measured rows the forms differ
// only by the anchor (0 without one), and the cut-off times lie in their
// intervals.
TEST(CellResiduals, FormsAgreeWhereTheStagesReachTheMeasuredRows) {
  const auto owned = readRunFolder(kSmallFolder);
  const estimation::RunDescription& run = *owned;
  const CellResiduals exact(run);
  const CellResiduals approach(run, CellForm::Approach);
  std::vector<double> r(exact.residualCount()), a(approach.residualCount());
  ASSERT_TRUE(exact.evaluate(kTruth, r.data(), nullptr).ok);
  ASSERT_TRUE(approach.evaluate(kTruth, a.data(), nullptr).ok);
  for (int k = 0; k < 2 * N; ++k) EXPECT_EQ(a[k], r[k]) << k;
  for (int k = 2 * N; k < approach.residualCount(); ++k) EXPECT_EQ(a[k], 0.0) << k;
}

// The cut-off margin of a second approach: the target keeps a fifth of an
// interval free at both walls, and a cut-off outside it costs the stage's
// cut-off voltage per interval, as the row it adds or loses costs the exact
// residuals; the check of the measured rows says where it is needed.
TEST(CellResiduals, CutoffMarginKeepsTheTargetOffTheWalls) {
  const auto owned = shiftedMeasurements();
  const estimation::RunDescription& run = *owned;
  CellResiduals approach(run, CellForm::Approach);
  approach.setCutoffMargin(0.2);
  std::vector<double> a(approach.residualCount());
  estimation::SimulationRows rows;
  ASSERT_TRUE(approach.evaluate(kTruth, a.data(), nullptr, rows).ok);
  EXPECT_FALSE(approach.reachesMeasuredRows(rows));
  EXPECT_EQ(approach.lastMeasured(0), 10);
  EXPECT_EQ(approach.lastMeasured(1), 8);
  // Stage one's measured curve fills the table: (2160 + 48 s, inf).
  // Stage two's ends in row 8: (1400 + 40 s, 1600 - 40 s].
  const double t1 = rows.at(1, 9).time, t2 = rows.at(2, 9).time;
  EXPECT_DOUBLE_EQ(a[2 * N], cell::kChargeCutoff * (t1 - 2208.0) / 240.0);
  EXPECT_DOUBLE_EQ(a[2 * N + 1], cell::kDischargeCutoff * (t2 - 1560.0) / 200.0);

  // On the measured rows the check passes; stage one's cut-off, 33 s after
  // t_8, lies within the margin of that wall and is pulled off it, stage
  // two's, 69 s after t_8, lies inside its target.
  const auto plain = readRunFolder(kSmallFolder);
  CellResiduals onRows(*plain, CellForm::Approach);
  onRows.setCutoffMargin(0.2);
  ASSERT_TRUE(onRows.evaluate(kTruth, a.data(), nullptr, rows).ok);
  EXPECT_TRUE(onRows.reachesMeasuredRows(rows));
  const double c1 = rows.at(1, 9).time, c2 = rows.at(2, 9).time;
  ASSERT_GT(c1, 1920.0);
  ASSERT_LT(c1, 1920.0 + 48.0);
  ASSERT_GT(c2, 1600.0 + 40.0);
  ASSERT_LE(c2, 1800.0 - 40.0);
  EXPECT_DOUBLE_EQ(a[2 * N], cell::kChargeCutoff * (c1 - 1968.0) / 240.0);
  EXPECT_EQ(a[2 * N + 1], 0.0);
}

// A stage that runs through its last output time past its measured rows
// without reaching its cut-off is pulled back as a cut-off at that time.
TEST(CellResiduals, AStageThatRunsOutOfOutputTimesIsPulledBack) {
  auto owned = readRunFolder(kSmallFolder);
  // Output times 100 s apart: stage one, which reaches its cut-off after
  // about 2000 s, runs through all ten by 1000 s; its curve is measured
  // (9 rows) to 900 s.
  owned->simulation.settings.DTOUT1 = 100.0;
  const CellResiduals approach(*owned, CellForm::Approach);
  std::vector<double> a(approach.residualCount());
  estimation::SimulationRows rows;
  ASSERT_TRUE(approach.evaluate(kTruth, a.data(), nullptr, rows).ok);
  ASSERT_EQ(rows.ending[0], cell::StageEnding::LastOutputTime);
  ASSERT_EQ(rows.reached[0], 10);
  ASSERT_EQ(approach.lastMeasured(0), 9);
  // (800 s, 900 s] its target, 1000 s its end: one interval out, 0.1 V.
  EXPECT_DOUBLE_EQ(a[2 * N], 0.1 * (rows.at(1, 10).time - 900.0) / 100.0);
  EXPECT_GT(a[2 * N], 0.09);
}

}  // namespace
}  // namespace vrfb::analysis
