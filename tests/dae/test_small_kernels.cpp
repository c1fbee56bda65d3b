// The weighted norm and the interpolation (code compiled for up to eight
// components) against their loops written out plainly, bit for bit, for
// every size from 1 to 10: NaN entries at every position (the first NaN is
// the norm), infinities, zero vectors and every order of the history.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dae/interpolate.h"
#include "dae/weights.h"

namespace {

using vrfb::dae::DDATRP;
using vrfb::dae::DDWNRM;

// Root mean square of v[i]*w[i], scaled by the largest magnitude so the squares cannot overflow.
// With unit weights, v = (3, 4) gives vmax = 4, sum = 0.5625 + 1 and 4*sqrt(1.5625/2) = 3.5355,
// which is sqrt(12.5).
double plainNorm(int n, const double* v, const double* w) {
  double vmax = 0.0;
  for (int i = 0; i < n; ++i) {
    const double a = std::fabs(v[i] * w[i]);
    if (a > vmax) {
      vmax = a;
    } else if (std::isnan(a)) {
      // Comparisons with NaN are false, so a NaN lands here even once vmax is infinite; returning
      // at once makes the first one win.
      return a;
    }
  }
  // Keeps an all-zero vector from dividing 0 by 0 below.
  if (vmax <= 0.0) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    // The grouping matters: dividing before multiplying could round differently and break the
    // bitwise match.
    const double s = (v[i] * w[i]) / vmax;
    sum = sum + s * s;
  }
  return vmax * std::sqrt(sum / n);
}

// Unlike ==, this lets a NaN match itself, and it tells payloads and signed zeros apart.
bool sameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

TEST(SmallKernels, WeightedNormMatchesThePlainLoopsBitForBit) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> value(-1e3, 1e3);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (int n = 1; n <= 10; ++n) {
    std::vector<double> v(static_cast<std::size_t>(n)), w(static_cast<std::size_t>(n));
    for (int trial = 0; trial < 30; ++trial) {
      for (int i = 0; i < n; ++i) {
        v[static_cast<std::size_t>(i)] = value(gen);
        w[static_cast<std::size_t>(i)] = std::fabs(value(gen)) * 1e-3;
      }
      EXPECT_TRUE(sameBits(DDWNRM(n, v.data(), w.data(), nullptr, nullptr),
                           plainNorm(n, v.data(), w.data())))
          << n << " " << trial;
    }
    // A NaN (negative or positive) at each position, another after it, an
    // infinity before it.
    for (int k = 0; k < n; ++k) {
      // Refilled for each k, since the previous pass left NaNs and perhaps an infinity in v.
      for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = 1.0 + i;
      // NaNs told apart by their payloads: the norm is the first one.
      const std::string payload = std::to_string(k + 1);
      v[static_cast<std::size_t>(k)] = k % 2 == 0 ? std::nan(payload.c_str()) : -nan;
      if (k + 1 < n) v[static_cast<std::size_t>(k + 1)] = std::nan("99");
      if (k > 0) v[0] = inf;
      EXPECT_TRUE(sameBits(DDWNRM(n, v.data(), w.data(), nullptr, nullptr),
                           plainNorm(n, v.data(), w.data())))
          << n << " NaN at " << k;
    }
    std::vector<double> zero(static_cast<std::size_t>(n), 0.0);
    EXPECT_EQ(DDWNRM(n, zero.data(), w.data(), nullptr, nullptr), 0.0);
  }
}

// Sums the history columns with running factors: c is the product of the gammas, d its derivative
// in xout. For kold = 1 this gives yout = phi1 + (temp1/psi[0])*phi2 and ypout = phi2/psi[0].
void plainInterpolate(double x, double xout, double* yout, double* ypout, int neq, int ldphi,
                      int kold, const double* phi, const double* psi) {
  const double temp1 = xout - x;
  for (int i = 0; i < neq; ++i) {
    yout[i] = phi[i];
    ypout[i] = 0.0;
  }
  double c = 1.0;
  double d = 0.0;
  double gamma = temp1 / psi[0];
  for (int j = 2; j <= kold + 1; ++j) {
    // Must precede the update of c, because the product rule needs the old c.
    d = d * gamma + c / psi[j - 2];
    c = c * gamma;
    // The last pass reads psi[kold], so psi needs kold + 1 entries although that gamma goes
    // unused.
    gamma = (temp1 + psi[j - 2]) / psi[j - 1];
    for (int i = 0; i < neq; ++i) {
      yout[i] = yout[i] + c * phi[i + (j - 1) * ldphi];
      ypout[i] = ypout[i] + d * phi[i + (j - 1) * ldphi];
    }
  }
}

TEST(SmallKernels, InterpolationMatchesThePlainLoopsBitForBit) {
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  for (int neq = 1; neq <= 10; ++neq) {
    for (int kold = 1; kold <= 5; ++kold) {
      // One spare row per column, so confusing neq with ldphi would pick up wrong elements.
      const int ldphi = neq + 1;
      std::vector<double> phi(static_cast<std::size_t>(ldphi * (kold + 1)));
      for (double& p : phi) p = value(gen);
      std::vector<double> psi(static_cast<std::size_t>(kold + 1));
      double sum = 0.0;
      // Running sums rise by at least 0.1, so no divisor is zero.
      for (double& p : psi) p = (sum += 0.1 + std::fabs(value(gen)));
      // At xout = 1.0 temp1 is 0, so yout is the first column while ypout still uses the later
      // ones.
      for (double xout : {1.0, 0.9, 0.37, 1.0 - 1e-9}) {
        std::vector<double> y1(static_cast<std::size_t>(neq)), yp1(y1.size());
        std::vector<double> y2(y1.size()), yp2(y1.size());
        DDATRP(1.0, xout, y1.data(), yp1.data(), neq, ldphi, kold, phi.data(), psi.data());
        plainInterpolate(1.0, xout, y2.data(), yp2.data(), neq, ldphi, kold, phi.data(),
                         psi.data());
        EXPECT_EQ(std::memcmp(y1.data(), y2.data(), y1.size() * sizeof(double)), 0)
            << neq << " " << kold << " " << xout;
        EXPECT_EQ(std::memcmp(yp1.data(), yp2.data(), yp1.size() * sizeof(double)), 0)
            << neq << " " << kold << " " << xout;
      }
    }
  }
}

}  // namespace
