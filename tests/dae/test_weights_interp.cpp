// Error weights, the weighted RMS norm and interpolation from the history.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dae/interpolate.h"
#include "dae/weights.h"

using namespace vrfb::dae;

namespace {

// Checks the error-weight, norm and interpolation routines on small inputs whose results can be
// worked out by hand. The weight tests build weights and invert them in place; the norm tests pass
// factors that multiply the entries. For interpolation, buildHistory samples known polynomials at
// past points and stores scaled divided differences, which DDATRP must turn back into values and
// slopes. poly and dpoly supply the exact answers.
TEST(Weights, ScalarAndVectorTolerances) {
  const double v[3] = {2.0, -4.0, 0.0};
  const double rtol[3] = {0.1, 0.01, 0.5};
  const double atol[3] = {1.0, 2.0, 3.0};
  double wt[3];
  DDAWTS(3, 0, rtol, atol, v, wt, nullptr, nullptr);
  EXPECT_EQ(wt[0], 0.1 * 2.0 + 1.0);
  EXPECT_EQ(wt[1], 0.1 * 4.0 + 1.0);
  EXPECT_EQ(wt[2], 1.0);
  // Flag 1 takes one tolerance pair per component, where flag 0 used the first pair throughout:
  // component two moves from 0.1 * 4 + 1 = 1.4 to 0.01 * 4 + 2 = 2.04.
  DDAWTS(3, 1, rtol, atol, v, wt, nullptr, nullptr);
  EXPECT_EQ(wt[0], 0.1 * 2.0 + 1.0);
  EXPECT_EQ(wt[1], 0.01 * 4.0 + 2.0);
  EXPECT_EQ(wt[2], 3.0);
}

TEST(Weights, InversionReportsFirstNonPositiveAndLeavesWeights) {
  struct Case {
    std::vector<double> wt;
    int ier;
  };
  // ier is the 1-based position of the first entry that is zero or negative, or 0 if there is
  // none. Negative zero counts as zero, hence position 4 in the third case.
  const Case cases[] = {
      {{1.0, 2.0, 0.0, 4.0}, 3},
      {{-1.0, 2.0, 0.0}, 1},
      {{1.0, 2.0, 4.0, -0.0}, 4},
      {{1.0, 4.0, 0.5}, 0},
  };
  for (const Case& c : cases) {
    std::vector<double> wt = c.wt;
    int ier = -99;
    DINVWT(static_cast<int>(wt.size()), wt.data(), ier);
    EXPECT_EQ(ier, c.ier);
    for (size_t i = 0; i < wt.size(); ++i) {
      // On failure even the entries ahead of the bad one must stay uninverted, so the 2.0 in the
      // first case may not become 0.5.
      EXPECT_EQ(wt[i], c.ier == 0 ? 1.0 / c.wt[i] : c.wt[i]) << "component " << i + 1;
    }
  }
}

TEST(WeightedNorm, MatchesDirectRootMeanSquare) {
  const double v[5] = {1.5, -2.0, 0.25, 7.0, -3.5};
  const double w[5] = {0.5, 2.0, 8.0, 0.1, 1.0};
  double sum = 0.0;
  for (int i = 0; i < 5; ++i) sum += (v[i] * w[i]) * (v[i] * w[i]);
  EXPECT_NEAR(DDWNRM(5, v, w, nullptr, nullptr), std::sqrt(sum / 5), 1e-15 * std::sqrt(sum));
  // Only the first N entries count.
  EXPECT_NEAR(DDWNRM(2, v, w, nullptr, nullptr), std::sqrt((0.75 * 0.75 + 16.0) / 2), 1e-15);
}

TEST(WeightedNorm, ZeroSingleAndHugeEntries) {
  const double zero[4] = {0.0, 0.0, 0.0, 0.0};
  const double ones[4] = {1.0, 1.0, 1.0, 1.0};
  EXPECT_EQ(DDWNRM(4, zero, ones, nullptr, nullptr), 0.0);
  const double single[4] = {0.0, -6.0, 0.0, 0.0};
  EXPECT_DOUBLE_EQ(DDWNRM(4, single, ones, nullptr, nullptr), 6.0 / 2.0);
  // Squares of these overflow; the scaled sum does not.
  const double huge[4] = {1e300, -1e300, 1e300, 1e300};
  const double nrm = DDWNRM(4, huge, ones, nullptr, nullptr);
  EXPECT_TRUE(std::isfinite(nrm));
  EXPECT_DOUBLE_EQ(nrm, 1e300);
  // Plain squares of these would underflow to zero; with scaling, 3 and 4 combine to 5e-300 before
  // the division by sqrt(2).
  const double tiny[2] = {3e-300, 4e-300};
  EXPECT_NEAR(DDWNRM(2, tiny, ones, nullptr, nullptr), 5e-300 / std::sqrt(2.0), 1e-314);
}

TEST(WeightedNorm, NanEntryMakesTheNormNan) {
  // A NaN must not measure as 0, however many entries are NaN or zero:
  // the corrector would take a NaN correction for converged.
  const double nan = std::nan("");
  const std::vector<std::vector<double>> cases = {
      {nan}, {nan, nan, nan}, {0.0, nan, 0.0}, {nan, 1.0, -2.0}, {3.0, nan}};
  for (const std::vector<double>& v : cases) {
    const std::vector<double> w(v.size(), 1.0);
    EXPECT_TRUE(std::isnan(DDWNRM(static_cast<int>(v.size()), v.data(), w.data(), nullptr,
                                  nullptr)))
        << v.size() << " entries, first " << v[0];
  }
}

// History of the polynomials y_c(t) = sum_p c_p t^p (one per component) at
// the points t_n, t_n - psi(1), ..., t_n - psi(K): column j holds
// psi(1)*...*psi(j-1) times the divided difference over t_n .. t_{n-j+1}.
struct History {
  int neq, kold;
  double tn;
  std::vector<double> psi, phi;
};

double poly(const std::vector<double>& c, double t) {
  double s = 0.0;
  for (size_t p = c.size(); p-- > 0;) s = s * t + c[p];
  return s;
}
// Horner's scheme on the derivative's coefficients p * c[p]. Stopping before the constant term
// makes a constant polynomial yield 0.
double dpoly(const std::vector<double>& c, double t) {
  double s = 0.0;
  for (size_t p = c.size(); p-- > 1;) s = s * t + p * c[p];
  return s;
}

History buildHistory(const std::vector<std::vector<double>>& coeffs, double tn,
                     const std::vector<double>& psi) {
  // psi needs at least one entry, and its last one places no point: five entries give kold = 4 and
  // the points tn, tn - psi[0] up to tn - psi[3].
  History h{static_cast<int>(coeffs.size()), static_cast<int>(psi.size()) - 1, tn, psi, {}};
  const int npts = h.kold + 1;
  std::vector<double> t(npts);
  t[0] = tn;
  for (int i = 1; i < npts; ++i) t[i] = tn - psi[i - 1];
  h.phi.assign(static_cast<size_t>(h.neq) * npts, 0.0);
  for (int c = 0; c < h.neq; ++c) {
    std::vector<double> dd(npts);
    for (int i = 0; i < npts; ++i) dd[i] = poly(coeffs[c], t[i]);
    double scale = 1.0;
    h.phi[c] = dd[0];
    for (int j = 1; j < npts; ++j) {
      // Runs from the oldest point down so that dd[i - 1] still holds the previous order;
      // ascending would mix in updated values. For t squared at 1 and 0.5, the first pass gives (1
      // - 0.25) / 0.5 = 1.5, stored as 0.5 * 1.5 = 0.75.
      for (int i = npts - 1; i >= j; --i) dd[i] = (dd[i - 1] - dd[i]) / (t[i - j] - t[i]);
      scale *= psi[j - 1];
      h.phi[c + static_cast<size_t>(j) * h.neq] = scale * dd[j];
    }
  }
  return h;
}

TEST(Interpolation, ReproducesPolynomialsOfDegreeUpToOrder) {
  // Uneven step sizes 0.3, 0.5, 0.2, 0.4 (psi are their running sums).
  const std::vector<double> psi = {0.3, 0.8, 1.0, 1.4, 1.8};
  const std::vector<std::vector<double>> coeffs = {
      {2.0, -1.0, 0.5, 0.25, -0.125},  // degree 4 = KOLD
      {1.0, 3.0},                      // degree 1
      {-4.0},                          // constant
  };
  const History h = buildHistory(coeffs, 2.0, psi);
  ASSERT_EQ(h.kold, 4);
  // The history points are 2.0, 1.7, 1.2, 1.0 and 0.6, so these times hit two of them, fall
  // between two, and extrapolate past both ends.
  for (double xout : {2.0, 1.7, 0.9, 2.35, 0.2}) {
    double yout[3], ypout[3];
    DDATRP(h.tn, xout, yout, ypout, 3, 3, h.kold, h.phi.data(), h.psi.data());
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(yout[c], poly(coeffs[c], xout), 1e-12) << "t = " << xout << " c = " << c;
      EXPECT_NEAR(ypout[c], dpoly(coeffs[c], xout), 1e-11) << "t = " << xout << " c = " << c;
    }
  }
}

TEST(Interpolation, AtTheLastPointGivesColumnOne) {
  const History h = buildHistory({{1.0, 2.0, 3.0}, {0.5, -1.0, 0.0}}, 1.0, {0.1, 0.3, 0.6});
  double yout[2], ypout[2];
  DDATRP(h.tn, h.tn, yout, ypout, 2, 2, 2, h.phi.data(), h.psi.data());
  EXPECT_EQ(yout[0], h.phi[0]);
  EXPECT_EQ(yout[1], h.phi[1]);
  EXPECT_NEAR(ypout[0], 2.0 + 6.0 * 1.0, 1e-12);
}

TEST(Interpolation, LowerOrderUsesOnlyItsColumns) {
  // With KOLD = 1 only columns 1 and 2 count: linear interpolation through
  // the last two points, whatever the later columns hold.
  History h = buildHistory({{0.0, 0.0, 1.0}}, 1.0, {0.5, 1.0, 1.5});
  double yout[1], ypout[1];
  // The history holds three points, yet order 1 is passed. The line through (1, 1) and (0.5, 0.25)
  // gives 0.625 at 0.75; including the third column would give 0.5625.
  DDATRP(h.tn, 0.75, yout, ypout, 1, 1, 1, h.phi.data(), h.psi.data());
  EXPECT_NEAR(yout[0], 1.0 - 0.25 * (1.0 - 0.25) / 0.5, 1e-15);
  EXPECT_NEAR(ypout[0], (1.0 - 0.25) / 0.5, 1e-15);
}

}  // namespace
