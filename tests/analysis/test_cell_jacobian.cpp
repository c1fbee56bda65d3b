// The cell residual model's exact Jacobian (evaluateWithJacobian, from the
// integrator's sensitivities): in both forms every column agrees with
// central differences of the same residuals, and the standard errors it
// gives are those of differences whose step has converged, also where a
// measured row lies seconds before a cut-off, where today's step is not.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/cell_residuals.h"
#include "common/onebased.h"
#include "estimation/run_folder.h"
#include "io/console_sink.h"
#include "lsfit/uncertainty.h"

namespace vrfb::analysis {
namespace {

using test::kSmallFolder;
using test::readRunFolder;

const char* const kTightTolerances = "6\n1\n1.0e-10\n1.0e-10\n";

// The small folder's coefficients (its voltages are simulated at them
// without noise) and its guess.
const std::vector<double> kSmallTruth = {23.7189981105004, 24.922970914826337,
                                         24.229823734266393, 24.635288842374557,
                                         20.540944280152456};
const std::vector<double> kSmallGuess = {22.6204, 25.8393, 23.5367, 26.0216, 19.6247};

struct Residuals {
  lsfit::Evaluation e;
  std::vector<double> r;
};

Residuals residualsAt(const CellResiduals& model, const std::vector<double>& x) {
  Residuals out;
  out.r.assign(model.residualCount(), 0.0);
  out.e = model.evaluate(x.data(), out.r.data(), nullptr);
  return out;
}

// Column k by central differences with the step h |x_k|, the two sides on
// the point's own piece (the test's points lie well inside theirs).
std::vector<double> central(const CellResiduals& model, const std::vector<double>& x, int k,
                            double h, std::int64_t piece) {
  std::vector<double> xp = x, xm = x;
  xp[k] = x[k] + h * std::fabs(x[k]);
  xm[k] = x[k] - h * std::fabs(x[k]);
  const Residuals p = residualsAt(model, xp), m = residualsAt(model, xm);
  EXPECT_TRUE(p.e.ok && m.e.ok);
  EXPECT_EQ(p.e.piece, piece);
  EXPECT_EQ(m.e.piece, piece);
  std::vector<double> col(p.r.size());
  for (std::size_t i = 0; i < col.size(); ++i) col[i] = (p.r[i] - m.r[i]) / (xp[k] - xm[k]);
  return col;
}

// Differences at h and h/2 extrapolated: the step's error of order h^2
// cancels; the simulations' own noise at the tight tolerances stays below.
std::vector<double> extrapolated(const CellResiduals& model, const std::vector<double>& x, int k,
                                 std::int64_t piece) {
  const std::vector<double> d1 = central(model, x, k, 2e-4, piece);
  const std::vector<double> d2 = central(model, x, k, 1e-4, piece);
  std::vector<double> r(d1.size());
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = (4.0 * d2[i] - d1[i]) / 3.0;
  return r;
}

// The small folder whose measured stage one goes on past its simulated
// cut-off (row 10 measured) and whose measured stage two ends a row before
// it (row 9 not measured): the approach form then pulls both cut-off times
// and holds rows past the measured ones.
std::unique_ptr<estimation::RunDescription> shiftedMeasurements(const char* daeinput) {
  auto run = readRunFolder(kSmallFolder, {{"daeinput.txt", daeinput}});
  Mat1 m(run->inputs.measured, 2);
  m(1, 10) = 1.75;
  m(2, 9) = 0.0;
  return run;
}

// At RTOL = ATOL = 1e-10 every column of the model's Jacobian agrees with
// extrapolated central differences to 1e-5 of its size: the exact form at
// the guess and the truth, the approach form with both cut-off times
// pulled (their rows from dt*/dx at the roots), with the margin of a
// second approach, and with a stage that runs through its last output time
// (its pull's time is fixed), each with its anchor.
TEST(CellJacobian, EveryColumnAgreesWithCentralDifferencesInBothForms) {
  const auto plain = readRunFolder(kSmallFolder, {{"daeinput.txt", kTightTolerances}});
  const auto shifted = shiftedMeasurements(kTightTolerances);
  auto ranOut = readRunFolder(kSmallFolder, {{"daeinput.txt", kTightTolerances}});
  ranOut->simulation.settings.DTOUT1 = 100.0;
  struct Case {
    const char* what;
    const estimation::RunDescription* run;
    CellForm form;
    double margin;
    std::vector<double> x;
  };
  const std::vector<double> between = {23.2, 25.3, 23.9, 25.2, 20.1};
  const Case cases[] = {
      {"exact form at the guess", plain.get(), CellForm::Exact, 0, kSmallGuess},
      {"exact form at the truth", plain.get(), CellForm::Exact, 0, kSmallTruth},
      {"exact form between them", plain.get(), CellForm::Exact, 0, between},
      {"approach, both cut-offs pulled", shifted.get(), CellForm::Approach, 0, kSmallTruth},
      {"approach with the margin", shifted.get(), CellForm::Approach, 0.2, kSmallTruth},
      {"approach, a stage run out", ranOut.get(), CellForm::Approach, 0, kSmallTruth},
  };
  io::TextSink quiet;
  io::ScopedConsoleSink scope(quiet);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CellResiduals model(*c.run, c.form);
    if (c.form == CellForm::Approach) {
      model.setAnchor(kSmallGuess.data());
      model.setCutoffMargin(c.margin);
    }
    ASSERT_TRUE(model.providesJacobian());
    const int M = model.residualCount(), P = model.parameterCount();
    std::vector<double> r(M), J(static_cast<std::size_t>(M) * P);
    bool derivatives = false;
    const lsfit::Evaluation e =
        model.evaluateWithJacobian(c.x.data(), r.data(), nullptr, J.data(), derivatives);
    ASSERT_TRUE(e.ok);
    ASSERT_TRUE(derivatives);
    // The residuals are those of evaluate(), bit for bit.
    const Residuals plainR = residualsAt(model, c.x);
    EXPECT_EQ(plainR.e.piece, e.piece);
    EXPECT_EQ(plainR.r, r);
    for (int k = 0; k < P; ++k) {
      const std::vector<double> d = extrapolated(model, c.x, k, e.piece);
      double diff = 0.0, scale = 0.0;
      for (int i = 0; i < M; ++i) {
        diff = std::max(diff, std::fabs(J[static_cast<std::size_t>(i) * P + k] - d[i]));
        scale = std::max(scale, std::fabs(d[i]));
      }
      EXPECT_GT(scale, 0.0);
      EXPECT_LE(diff, 1e-5 * scale) << "x" << k + 1;
    }
    if (c.form == CellForm::Approach) {
      // The cut-off time rows: pulled ones move with x, the run-out stage's not.
      const bool runOut = c.run == ranOut.get();
      double pull = 0.0;
      for (int k = 0; k < P; ++k) pull += std::fabs(J[static_cast<std::size_t>(2 * 10) * P + k]);
      EXPECT_EQ(pull == 0.0, runOut);
    }
  }
}

// The standard errors at a fitted point from the model's sensitivities at
// the set's own tolerances (1e-6) against central differences at
// RTOL = ATOL = 1e-10 with the step 1e-6 |x|, which has converged there
// (3e-6 gives the same to 1e-4, 1e-7 to 2e-4): within 0.1 %. On
// examples/basic at its least-squares minimum, and on a set whose stage two
// has a measured row 3 s before its 0.8 V cut-off (0.025 A), at its best
// minimum: there the rows next to the cut-off are steep and curved, and
// today's step of 1e-4 |x| puts the standard error of x(protons) 17 % too
// high (on examples/basic 2 % too low).
TEST(CellJacobian, StandardErrorsAreThoseOfConvergedDifferences) {
  struct Case {
    test::fs::path folder;
    std::vector<double> x;
    double todaysProtonsOff;  // |se(today's step) / se - 1| at least
  };
  const Case cases[] = {
      {test::fs::path(VRFB_EXAMPLES) / "basic",
       {23.742863842130124, 24.76447975207614, 24.238318274584167, 24.622960925668785,
        20.621384862004458},
       0.015},
      {test::fs::path(VRFB_TEST_DATA) / "near-cutoff",
       {24.7885853727303, 24.035563226590845, 25.12423616061533, 24.197549607445193,
        21.130172950609047},
       0.1},
  };
  const std::vector<std::string> names = {"V2+", "V3+", "V4+", "V5+", "protons"};
  const lsfit::TaskRunner serial;
  io::TextSink quiet;
  io::ScopedConsoleSink scope(quiet);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.filename().string());
    const auto own = readRunFolder(c.folder);
    const auto tight = readRunFolder(c.folder, {{"daeinput.txt", kTightTolerances}});
    const CellResiduals model(*own), tightModel(*tight);
    const double* lo = own->inputs.XLOW;
    const double* hi = own->inputs.XUPP;
    const lsfit::Uncertainty exact =
        lsfit::analyseUncertainty(model, c.x.data(), lo, hi, names, serial, lsfit::kRelativeStep,
                                  lsfit::JacobianSource::Exact);
    const lsfit::Uncertainty converged =
        lsfit::analyseUncertainty(tightModel, c.x.data(), lo, hi, names, serial, 1e-6);
    const lsfit::Uncertainty today = lsfit::analyseUncertainty(model, c.x.data(), lo, hi, names,
                                                               serial, lsfit::kRelativeStep);
    ASSERT_TRUE(exact.ok && converged.ok && today.ok);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(exact.jacobian.columns[k].kind, lsfit::Difference::Exact);
    EXPECT_EQ(exact.sigma2, today.sigma2);
    // The tight simulation's residuals differ a little: compare the
    // Jacobians through the standard errors at one sigma^2.
    const double rescale = std::sqrt(exact.sigma2 / converged.sigma2);
    for (int k = 0; k < 5; ++k) {
      const double se = exact.linear.standardErrors[k];
      EXPECT_NEAR(se / (rescale * converged.linear.standardErrors[k]), 1.0, 1e-3) << names[k];
    }
    EXPECT_GE(std::fabs(today.linear.standardErrors[4] / exact.linear.standardErrors[4] - 1.0),
              c.todaysProtonsOff);
  }
}

}  // namespace
}  // namespace vrfb::analysis
