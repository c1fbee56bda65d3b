// The row walk of one simulation (simulation_rows.h), the exact residual
// model built on it and its smooth pieces (row_residuals.h), and the
// --simulate table's row of a stage that could not start.
#include "estimation/simulation_rows.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/onebased.h"
#include "estimation/objective.h"
#include "estimation/row_residuals.h"
#include "estimation/simulation_table.h"
#include "io/console_sink.h"
#include "estimation/run_folder.h"

namespace vrfb::estimation {
namespace {

using test::kGoldenCases;
using test::readRunFolder;
const test::fs::path& kSmall = test::kSmallFolder;

// The coefficients the small folder's voltages were simulated at: both
// stages reach their cut-off at output time 9 of 10.
const double kTruth[kParameters] = {23.7189981105004, 24.922970914826337, 24.229823734266393,
                                    24.635288842374557, 20.540944280152456};

double quietSimulateRows(const double* x, const RunDescription& run, SimulationRows& rows) {
  io::TextSink discarded;
  io::ScopedConsoleSink quiet(discarded);
  return simulateRows(x, run, rows);
}

// The rows hold what the objective compares, and their sum is the
// objective to the last bit, at points where the stages stop before, at and
// after the measured rows.
TEST(SimulationRows, RowsAreWhatTheObjectiveSums) {
  const auto owned = readRunFolder(kSmall);
  const RunDescription& run = *owned;
  const RunInputs& in = run.inputs;
  Mat1<const double> m(in.measured, 2);
  const double interval[2] = {240.0, 200.0};
  for (const double* x : {kTruth, static_cast<const double*>(in.X)}) {
    SimulationRows rows;
    const double fval = quietSimulateRows(x, run, rows);
    double estimate = 0;
    ESTIMATE(x, in.P, in.N, in.measured, estimate, run);
    EXPECT_EQ(fval, estimate);
    ASSERT_TRUE(rows.ok);
    EXPECT_EQ(sumOfSquares(rows.rows.data(), rows.N) / (2 * in.N - kParameters), estimate);
    ASSERT_EQ(rows.rows.size(), static_cast<std::size_t>(2 * in.N));
    for (int s = 1; s <= 2; ++s) {
      SCOPED_TRACE("stage " + std::to_string(s));
      EXPECT_TRUE(cell::endedNormally(rows.ending[s - 1]));
      for (int i = 1; i <= in.N; ++i) {
        const RowComparison& row = rows.at(s, i);
        EXPECT_EQ(row.reached, i <= rows.reached[s - 1]) << i;
        EXPECT_EQ(row.measured, m(s, i));
        EXPECT_EQ(row.residual, row.measured - row.simulated);
        EXPECT_EQ(row.counted, row.reached || row.measured != 0.0);
        if (!row.reached) {
          EXPECT_EQ(row.simulated, 0.0);
          EXPECT_DOUBLE_EQ(row.time, i * interval[s - 1]);  // the nominal output time
        } else if (i < rows.reached[s - 1]) {
          EXPECT_EQ(row.time, i * interval[s - 1]);
        }
      }
    }
  }
  // At the true coefficients both stages stop at their cut-off in row 9,
  // between output times 8 and 9.
  SimulationRows rows;
  quietSimulateRows(kTruth, run, rows);
  for (int s = 1; s <= 2; ++s) {
    EXPECT_EQ(rows.reached[s - 1], 9);
    EXPECT_EQ(rows.ending[s - 1], cell::StageEnding::CutOff);
    EXPECT_GT(rows.at(s, 9).time, 8 * interval[s - 1]);
    EXPECT_LT(rows.at(s, 9).time, 9 * interval[s - 1]);
  }
}

TEST(SimulationRows, FailedSimulationHasNoResidualsAndScoresThePenalty) {
  const auto owned = readRunFolder(kSmall, {{"daeinput.txt", "6\n1\n-1.0e-6\n1.0e-6\n"}});
  const RunDescription& run = *owned;
  SimulationRows rows;
  EXPECT_EQ(quietSimulateRows(run.inputs.X, run, rows), kPenalty);
  EXPECT_FALSE(rows.ok);
  EXPECT_EQ(rows.ending[0], cell::StageEnding::Failed);
  EXPECT_EQ(rows.ending[1], cell::StageEnding::Failed);
  const RowResiduals model(run);
  std::vector<double> r(model.residualCount());
  EXPECT_FALSE(model.evaluate(run.inputs.X, r.data(), nullptr).ok);
}

// The piece of a simulation changes exactly when a stage reaches another
// number of rows or ends another way.
TEST(RowResiduals, PieceNamesTheRowsReachedAndTheEndings) {
  using cell::StageEnding;
  SimulationRows base;
  base.N = 10;
  base.reached[0] = 9;
  base.reached[1] = 7;
  base.ending[0] = StageEnding::CutOff;
  base.ending[1] = StageEnding::CutOff;
  std::vector<SimulationRows> variants;
  for (int s = 0; s < 2; ++s) {
    for (int reached : {0, 6, 8, 10}) {
      SimulationRows v = base;
      v.reached[s] = reached;
      variants.push_back(v);
    }
    for (StageEnding e : {StageEnding::NoCall, StageEnding::LastOutputTime, StageEnding::Failed}) {
      SimulationRows v = base;
      v.ending[s] = e;
      variants.push_back(v);
    }
  }
  variants.push_back(base);
  for (std::size_t a = 0; a < variants.size(); ++a) {
    for (std::size_t b = a + 1; b < variants.size(); ++b) {
      EXPECT_NE(smoothPiece(variants[a]), smoothPiece(variants[b])) << a << " " << b;
    }
  }
  // Residuals and times do not enter it.
  SimulationRows other = base;
  other.ok = true;
  other.rows.assign(20, RowComparison{1.0, 2.0, 3.0, -1.0, true, true});
  EXPECT_EQ(smoothPiece(other), smoothPiece(base));
}

// On the cell: a small move keeps the piece, a move that lets stage one
// reach another row changes it.
TEST(RowResiduals, ACutOffMovingPastARowChangesThePiece) {
  const auto owned = readRunFolder(kSmall);
  const RunDescription& run = *owned;
  const RowResiduals model(run);
  std::vector<double> r(model.residualCount());
  std::vector<unsigned char> counted(model.residualCount());
  SimulationRows rows;
  const lsfit::Evaluation at = model.evaluate(kTruth, r.data(), counted.data(), rows);
  ASSERT_TRUE(at.ok);
  for (int k = 0; k < 2 * run.inputs.N; ++k) {
    EXPECT_EQ(r[k], rows.rows[k].residual);
    EXPECT_EQ(counted[k], rows.rows[k].counted ? 1 : 0);
  }
  double x[kParameters];
  for (int k = 0; k < kParameters; ++k) x[k] = kTruth[k];
  x[4] = kTruth[4] + 1e-6;
  EXPECT_EQ(model.evaluate(x, r.data(), nullptr).piece, at.piece);
  // With D(V4+) e times smaller the charge reaches its cut-off an output
  // time earlier.
  x[4] = kTruth[4];
  x[2] = kTruth[2] + 1.0;
  SimulationRows moved;
  const lsfit::Evaluation e = model.evaluate(x, r.data(), nullptr, moved);
  ASSERT_TRUE(e.ok);
  ASSERT_NE(moved.reached[0], rows.reached[0]);
  EXPECT_NE(e.piece, at.piece);
  EXPECT_EQ(model.simulations(), 3);
}

// A stage that cannot start (stage two of the high-current case: its
// initial values cannot be computed) shows on its only row the time 0 and
// the state it started from, the one stage one handed over, not what the
// integrator left in its unfinished voltage.
TEST(SimulationTable, AStageThatCouldNotStartShowsItsStartingState) {
  const auto owned = readRunFolder(kGoldenCases / "high_current");
  const RunDescription& run = *owned;
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ::testing::internal::CaptureStderr();
  writeSimulationTable(run, out);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("-12"), std::string::npos) << err;
  std::rewind(out);
  std::vector<std::string> rows;
  char line[1024];
  while (std::fgets(line, sizeof line, out) != nullptr) rows.emplace_back(line);
  std::fclose(out);
  ASSERT_EQ(rows.size(), 4u);  // header, stage one's row, stage two's row, objective
  double one[11], two[11];
  const char* pattern = "%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf";
  ASSERT_EQ(std::sscanf(rows[1].c_str(), pattern, &one[0], &one[1], &one[2], &one[3], &one[4],
                        &one[5], &one[6], &one[7], &one[8], &one[9], &one[10]),
            11);
  ASSERT_EQ(std::sscanf(rows[2].c_str(), pattern, &two[0], &two[1], &two[2], &two[3], &two[4],
                        &two[5], &two[6], &two[7], &two[8], &two[9], &two[10]),
            11);
  EXPECT_EQ(two[0], 2);
  EXPECT_EQ(two[1], 1);
  EXPECT_EQ(two[2], 0.0);  // where it stopped: at its start
  for (int j = 4; j < 11; ++j) {
    EXPECT_TRUE(std::isfinite(two[j])) << j;
    // Stage one's last state, rounded to 15 significant digits.
    EXPECT_NEAR(two[j], one[j], 1e-14 * std::fabs(one[j])) << j;
  }
  EXPECT_EQ(rows[3], "objective,10000000000000\n");
}

}  // namespace
}  // namespace vrfb::estimation
