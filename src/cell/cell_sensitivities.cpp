/*
 * Obtains the parameter derivatives of the residuals by running the stage equations once on Jets,
 * numbers that carry five derivatives each. Constants and state are first lifted to Jets, the
 * state taking the integrator's sensitivities as its derivative parts. The derivative parts of the
 * result are then the sensitivity residuals. The DSENS callbacks enter this path with the
 * ModelConstants that SENPAR points to.
 */
#include "cell/cell_sensitivities.h"

#include <cassert>

#include "cell/cell_equations.h"
#include "ceres/jet.h"

namespace vrfb::cell {

namespace {

// A value with its derivatives along the five parameter directions.
using Dual = ceres::Jet<double, kParameters>;

// The simulation's constants with the derivatives of those that carry the
// parameters: D_k = exp(-x_k) and I/D5 = I*exp(x_5).
struct DualConstants {
  // Plain doubles, because these do not vary with the five parameters.
  double I = 0.0, R = 0.0, E0 = 0.0, kNeg = 0.0, kPos = 0.0;
  Dual D1, D2, D3, D4, D5, IoverD5;
};

// D with the derivative -D along parameter k (1-based).
Dual diffusion(double D, int k) {
  Dual d(D);
  // k counts from 1 but v from 0: for D = 0.5 and k = 3, v[2] becomes -0.5 and the other slots
  // stay zero.
  d.v[k - 1] = -D;
  return d;
}

DualConstants dualConstants(const ModelConstants& m) {
  DualConstants d;
  d.I = m.I;
  d.R = m.R;
  d.E0 = m.E0;
  d.kNeg = m.kNeg;
  d.kPos = m.kPos;
  d.D1 = diffusion(m.D1, 1);
  d.D2 = diffusion(m.D2, 2);
  d.D3 = diffusion(m.D3, 3);
  d.D4 = diffusion(m.D4, 4);
  d.D5 = diffusion(m.D5, 5);
  d.IoverD5 = Dual(m.IoverD5);
  // The quotient grows as exp(x_5), so it is its own derivative, with a plus sign where D5 has a
  // minus.
  d.IoverD5.v[kParameters - 1] = m.IoverD5;
  return d;
}

// The state moving along the directions s_k.
void dualState(const double* y, const double* s, Dual* out) {
  for (int i = 0; i < kStateSize; ++i) {
    out[i] = Dual(y[i]);
    // Blocks of seven per parameter: k = 2, i = 3 reads s[17].
    for (int k = 0; k < kParameters; ++k) out[i].v[k] = s[k * kStateSize + i];
  }
}

enum class Stage { One, Two };

// Flattened: every dual-number operation inlined, as the double residual is.
[[gnu::flatten]] void sensitivityResidual(Stage stage, const ModelConstants& m, const double* y,
                         const double* yprime, const double* s, const double* sprime,
                         double* g) {
  const DualConstants dm = dualConstants(m);
  Dual Y[kStateSize], YP[kStateSize], F[kStateSize];
  dualState(y, s, Y);
  // Copies all seven entries of yprime and sprime, so both must be full length.
  dualState(yprime, sprime, YP);
  if (stage == Stage::One) {
    equations::stageOne(dm, Y, YP, F);
  } else {
    equations::stageTwo(dm, Y, YP, F);
  }
  // The value parts of F, the ordinary residuals, are dropped; the derivatives go out in the
  // layout of s.
  for (int k = 0; k < kParameters; ++k) {
    for (int i = 0; i < kStateSize; ++i) g[k * kStateSize + i] = F[i].v[k];
  }
}

const ModelConstants& constantsOf(void* SENPAR) {
  assert(SENPAR != nullptr);
  return *static_cast<const ModelConstants*>(SENPAR);
}

}  // namespace

void stageOneSensitivityResidual(const ModelConstants& m, const double* y, const double* yprime,
                                 const double* s, const double* sprime, double* g) {
  sensitivityResidual(Stage::One, m, y, yprime, s, sprime, g);
}

void stageTwoSensitivityResidual(const ModelConstants& m, const double* y, const double* yprime,
                                 const double* s, const double* sprime, double* g) {
  sensitivityResidual(Stage::Two, m, y, yprime, s, sprime, g);
}

void DSENS1(double, const double* Y, const double* YPRIME, int NP, const double* S,
            const double* SPRIME, double* G, int&, double*, int*, void* SENPAR) {
  // The Jet's width is fixed at compile time, so another NP would mismatch the block layout.
  assert(NP == kParameters);
  (void)NP;
  stageOneSensitivityResidual(constantsOf(SENPAR), Y, YPRIME, S, SPRIME, G);
}

void DSENS111(double, const double* Y, const double* YPRIME, int NP, const double* S,
              const double* SPRIME, double* G, int&, double*, int*, void* SENPAR) {
  assert(NP == kParameters);
  (void)NP;
  stageTwoSensitivityResidual(constantsOf(SENPAR), Y, YPRIME, S, SPRIME, G);
}

}  // namespace vrfb::cell
