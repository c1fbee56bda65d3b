// The derivatives of the simulated voltages by the integrator's
// sensitivities (row_sensitivities.h), on examples/basic at its starting
// point, at the least-squares minimum and at the truth: the rows are those
// of the plain simulation bit for bit, and every column dV/dx agrees with
// central differences of the same simulations, to 1e-5 at tight
// tolerances and as closely as the differences allow at the example's.
#include "estimation/row_sensitivities.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "estimation/run_folder.h"
#include "io/console_sink.h"

namespace vrfb::estimation {
namespace {

using test::readRunFolder;
const test::fs::path kBasic = test::fs::path(VRFB_EXAMPLES) / "basic";

std::vector<double> minusLog(std::initializer_list<double> D) {
  std::vector<double> x;
  for (double d : D) x.push_back(-std::log(d));
  return x;
}
// x = -ln D at the least-squares minimum of examples/basic and at the
// coefficients its voltages were simulated at.
const std::vector<double> kMinimum = minusLog({4.88036087650920e-11, 1.75996954831609e-11,
                                               2.97379597757059e-11, 2.02600973408913e-11,
                                               1.10711131687548e-09});
const std::vector<double> kTruth = minusLog({5e-11, 1.5e-11, 3e-11, 2e-11, 1.2e-9});

// The example's starting point and the two above.
std::vector<std::vector<double>> points(const RunDescription& run) {
  return {std::vector<double>(run.inputs.X, run.inputs.X + kParameters), kMinimum, kTruth};
}

const char* const kTightTolerances = "6\n1\n1.0e-10\n1.0e-10\n";

SimulationRows plain(const std::vector<double>& x, const RunDescription& run,
                     double* objective = nullptr) {
  io::TextSink quiet;
  io::ScopedConsoleSink scope(quiet);
  SimulationRows rows;
  const double f = simulateRows(x.data(), run, rows);
  if (objective != nullptr) *objective = f;
  return rows;
}

RowSensitivities withSensitivities(const std::vector<double>& x, const RunDescription& run,
                                   const cell::SensitivityOptions& options = {}) {
  io::TextSink quiet;
  io::ScopedConsoleSink scope(quiet);
  RowSensitivities r;
  simulateRowSensitivities(x.data(), run, r, options);
  return r;
}

// Column k of dV/dx by central differences with the step h*|x_k| (NaN for
// the rows whose reach changes within the step: a stage's rows from the
// first one that not all three simulations reach alike, its cut-off's row
// included).
std::vector<double> central(const std::vector<double>& x, int k, double h,
                            const RunDescription& run, const SimulationRows& base) {
  std::vector<double> xp = x, xm = x;
  xp[k - 1] = x[k - 1] + h * std::fabs(x[k - 1]);
  xm[k - 1] = x[k - 1] - h * std::fabs(x[k - 1]);
  const double dx = xp[k - 1] - xm[k - 1];
  const SimulationRows p = plain(xp, run), m = plain(xm, run);
  std::vector<double> col(base.rows.size(), std::nan(""));
  for (int s = 1; s <= 2; ++s) {
    const int reach = base.reached[s - 1];
    const bool alike = p.reached[s - 1] == reach && m.reached[s - 1] == reach;
    const int last = alike ? reach : std::min({reach, p.reached[s - 1], m.reached[s - 1]}) - 1;
    for (int i = 1; i <= last; ++i) {
      col[2 * (i - 1) + (s - 1)] = (p.at(s, i).simulated - m.at(s, i).simulated) / dx;
    }
  }
  return col;
}

// Central differences at h and h/2 extrapolated (Richardson): the step's
// error of order h^2 cancels, and the noise of the simulations at a tight
// tolerance stays below it at the steps used here.
std::vector<double> extrapolated(const std::vector<double>& x, int k, double h,
                                 const RunDescription& run, const SimulationRows& base) {
  const std::vector<double> d1 = central(x, k, h, run, base);
  const std::vector<double> d2 = central(x, k, h / 2, run, base);
  std::vector<double> r(d1.size());
  for (std::size_t q = 0; q < r.size(); ++q) r[q] = (4.0 * d2[q] - d1[q]) / 3.0;
  return r;
}

// max |a - b| / max |b| over the rows where b is a number: a column's
// agreement relative to its size.
double agreement(const RowSensitivities& a, int k, const std::vector<double>& b) {
  double diff = 0.0, scale = 0.0;
  int compared = 0;
  for (std::size_t r = 0; r < b.size(); ++r) {
    if (std::isnan(b[r])) continue;
    diff = std::max(diff, std::fabs(a.dVdx[kParameters * r + (k - 1)] - b[r]));
    scale = std::max(scale, std::fabs(b[r]));
    ++compared;
  }
  EXPECT_GE(compared, 100);
  return diff / scale;
}

std::vector<double> column(const RowSensitivities& a, int k) {
  std::vector<double> c(a.dVdx.size() / kParameters);
  for (std::size_t r = 0; r < c.size(); ++r) c[r] = a.dVdx[kParameters * r + (k - 1)];
  return c;
}

// Out of the error test the sensitivities leave the simulation as it is:
// the rows, their reach and the objective are those of simulateRows; a row
// not reached has derivative 0, a cut-off's row the derivative along its
// moving time, 0 up to rounding.
TEST(RowSensitivities, RowsAreThoseOfThePlainSimulation) {
  const auto owned = readRunFolder(kBasic);
  const RunDescription& run = *owned;
  for (const std::vector<double>& x : points(run)) {
    double objective = 0.0;
    const SimulationRows base = plain(x, run, &objective);
    const RowSensitivities sens = withSensitivities(x, run);
    EXPECT_EQ(sens.objective, objective);
    ASSERT_TRUE(sens.derivatives);
    EXPECT_GT(sens.residualEvaluations, 0);
    EXPECT_GT(sens.sensitivityEvaluations, 0);
    for (int s = 1; s <= 2; ++s) {
      ASSERT_EQ(sens.rows.reached[s - 1], base.reached[s - 1]);
      EXPECT_EQ(sens.rows.ending[s - 1], base.ending[s - 1]);
      double largest = 0.0;
      for (int i = 1; i <= run.inputs.N; ++i) {
        EXPECT_EQ(sens.rows.at(s, i).simulated, base.at(s, i).simulated) << s << " " << i;
        EXPECT_EQ(sens.rows.at(s, i).time, base.at(s, i).time) << s << " " << i;
        for (int k = 1; k <= kParameters; ++k) {
          if (i > base.reached[s - 1]) {
            EXPECT_EQ(sens.derivative(s, i, k), 0.0);
          }
          largest = std::max(largest, std::fabs(sens.derivative(s, i, k)));
        }
      }
      ASSERT_EQ(base.ending[s - 1], cell::StageEnding::CutOff);
      for (int k = 1; k <= kParameters; ++k) {
        EXPECT_LE(std::fabs(sens.derivative(s, base.reached[s - 1], k)), 1e-12 * largest);
      }
    }
  }
}

// At RTOL = ATOL = 1e-10 every column agrees with extrapolated central
// differences (steps 5e-5 |x| and 2.5e-5 |x|) to 1e-5 of its size, at the
// three points (where both stages stop at their cut-offs, so stage two's
// rows start from the hand-over along stage one's moving cut-off) and with
// stage one ending at its last output time instead (NOUT = 50).
TEST(RowSensitivities, AgreeWithCentralDifferencesAtTightTolerances) {
  const auto tight = readRunFolder(kBasic, {{"daeinput.txt", kTightTolerances}});
  const auto shortRun = readRunFolder(
      kBasic, {{"daeinput.txt", kTightTolerances},
               {"Experimental conditions.txt", "0.05\n24.0\n20.0\n50\n10.5\n9.2\n0.15\n1.26\n"}});
  std::vector<std::pair<const RunDescription*, std::vector<double>>> cases;
  for (const std::vector<double>& x : points(*tight)) cases.emplace_back(tight.get(), x);
  cases.emplace_back(shortRun.get(), kMinimum);
  for (const auto& [run, x] : cases) {
    const SimulationRows base = plain(x, *run);
    const RowSensitivities sens = withSensitivities(x, *run);
    ASSERT_TRUE(sens.derivatives);
    for (int k = 1; k <= kParameters; ++k) {
      EXPECT_LE(agreement(sens, k, extrapolated(x, k, 5e-5, *run, base)), 1e-5)
          << "x" << k << " at x1 = " << x[0] << ", stage one's rows " << base.reached[0];
    }
  }
}

// At the example's tolerances (1e-6) the sensitivities agree with central
// differences of the same simulations (step 3e-5 |x|, where the step's error
// and the simulations' noise are about equal) to 1e-3 of each column, which
// is what the differences' own error allows: against the tight tolerances'
// derivatives they are off by up to 6e-4 themselves. The sensitivities in
// the error test are within 1e-4 of the tight ones, out of it within 1e-3.
TEST(RowSensitivities, AtTheExamplesTolerancesAsCloseAsTheDifferencesAllow) {
  const auto loose = readRunFolder(kBasic);
  const auto tight = readRunFolder(kBasic, {{"daeinput.txt", kTightTolerances}});
  cell::SensitivityOptions controlled;
  controlled.inErrorTest = true;
  for (const std::vector<double>& x : points(*loose)) {
    const SimulationRows base = plain(x, *loose);
    const RowSensitivities sens = withSensitivities(x, *loose);
    const RowSensitivities inTest = withSensitivities(x, *loose, controlled);
    const RowSensitivities reference = withSensitivities(x, *tight);
    EXPECT_GT(inTest.steps, sens.steps);
    for (int k = 1; k <= kParameters; ++k) {
      SCOPED_TRACE("x" + std::to_string(k) + " at x1 = " + std::to_string(x[0]));
      EXPECT_LE(agreement(sens, k, central(x, k, 3e-5, *loose, base)), 1e-3);
      EXPECT_LE(agreement(sens, k, column(reference, k)), 1e-3);
      EXPECT_LE(agreement(inTest, k, column(reference, k)), 1e-4);
    }
  }
}

}  // namespace
}  // namespace vrfb::estimation
