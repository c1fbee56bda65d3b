// The cell's sensitivity residuals G_k = F_y s_k + F_y' s_k' + dF/dx_k
// against central differences of the residuals themselves, along the
// direction (s_k, s_k', e_k), in both stages.
#include "cell/cell_sensitivities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "cell/cell_model.h"

namespace vrfb::cell {
namespace {

constexpr int kBlock = kParameters * kStateSize;
using Block = std::array<double, kBlock>;

const ExperimentalConditions kExample{0.05, 24.0, 20.0, 100, 10.5, 9.2, 0.15, 1.26};
// The example's starting point (x = -ln D), a state in the middle of a
// charge, and directions of the sizes the sensitivities take.
const double kX[kParameters] = {22.6204, 25.8393, 23.5367, 26.0216, 19.6247};
const double kY[kStateSize] = {40.3, 53.9, 59.9, 41.7, 8041.3, 7958.2, 1.45};
const double kYp[kStateSize] = {0.01, -0.02, 0.03, -0.015, 0.2, -0.1, 0.0};

Block directions(double scale, int seed) {
  Block b;
  for (int q = 0; q < kBlock; ++q) b[q] = scale * (((q * 7 + seed) % 13) - 6) / 6.0;
  return b;
}

using Residual = void (*)(const ModelConstants&, const double*, const double*, double*);
using Sensitivity = void (*)(const ModelConstants&, const double*, const double*, const double*,
                             const double*, double*);

// F at (y + t s_k, y' + t s_k', x + t e_k).
std::array<double, kStateSize> along(Residual F, const Block& s, const Block& sp, int k,
                                     double t) {
  double x[kParameters], y[kStateSize], yp[kStateSize];
  std::copy(kX, kX + kParameters, x);
  x[k] = x[k] + t;
  for (int i = 0; i < kStateSize; ++i) {
    y[i] = kY[i] + t * s[k * kStateSize + i];
    yp[i] = kYp[i] + t * sp[k * kStateSize + i];
  }
  std::array<double, kStateSize> f;
  F(modelConstants(kExample, x), y, yp, f.data());
  return f;
}

TEST(CellSensitivities, AreTheDirectionalDerivativesOfTheResiduals) {
  const struct {
    const char* name;
    Residual F;
    Sensitivity G;
  } stages[] = {{"stage one", stageOneResidual, stageOneSensitivityResidual},
                {"stage two", stageTwoResidual, stageTwoSensitivityResidual}};
  const Block s = directions(5.0, 1), sp = directions(0.002, 4);
  for (const auto& stage : stages) {
    Block g;
    stage.G(modelConstants(kExample, kX), kY, kYp, s.data(), sp.data(), g.data());
    for (int k = 0; k < kParameters; ++k) {
      // Central differences at h and h/2, extrapolated.
      const double h = 1e-3;
      const auto p1 = along(stage.F, s, sp, k, h), m1 = along(stage.F, s, sp, k, -h);
      const auto p2 = along(stage.F, s, sp, k, h / 2), m2 = along(stage.F, s, sp, k, -h / 2);
      for (int i = 0; i < kStateSize; ++i) {
        const double d1 = (p1[i] - m1[i]) / (2 * h), d2 = (p2[i] - m2[i]) / h;
        const double fd = (4.0 * d2 - d1) / 3.0;
        const double gi = g[k * kStateSize + i];
        EXPECT_NEAR(gi, fd, 1e-9 * std::max(1.0, std::fabs(fd)))
            << stage.name << ", x" << k + 1 << ", residual " << i + 1;
      }
    }
  }
}

}  // namespace
}  // namespace vrfb::cell
