// The residual formulas of the cell model, once for any number type: the
// model's own residuals (cell_model.h) evaluate them in doubles, its
// sensitivity residuals (cell_sensitivities.h) in dual numbers that carry
// derivatives along. Internal to the cell library.
//
// M holds the constants of one simulation: I, R, E0, kNeg and kPos as
// doubles, D1 .. D5 and IoverD5 as numbers of the kind the formulas use for
// the parameters (ModelConstants, or the same with derivatives). R is the
// number type of the state. Every operation is written exactly as the
// model states it, left to right, so that the double evaluation is the same
// to the last bit whatever else is instantiated. Each piece is inlined into
// the stage's residual routine, as one function evaluates it.
#pragma once

#include <cmath>

#include "common/onebased.h"

namespace vrfb::cell::equations {

// The field factor g = (I / D5) * (1 / (y5 + y6)): the field in the membrane
// scales with the current over the proton conductance, which is
// proportional to D5 times the total proton content.
template <class M, class R>
[[gnu::always_inline]] inline
R fieldFactor(const M& m, Vec1<const R> y) {
  return m.IoverD5 * (1.0 / (y(5) + y(6)));
}

// 0.02567945856 * ln(1e-6 * y1 * y4 * y5^2 / (y2 * y3)): the Nernst term of
// the open-circuit voltage; the same in both stages.
template <class R>
[[gnu::always_inline]] inline
R nernst(Vec1<const R> y) {
  using std::log;
  return 0.02567945856 * log(1e-6 * y(1) * y(4) * (y(5) * y(5)) / (y(2) * y(3)));
}

// Stage one's voltage equation: open-circuit value plus the ohmic and
// membrane drops and the two electrode overpotentials. Each overpotential
// log(z + sqrt(z^2 + 1)) is asinh(z), written through the stored
// 4*kA^2 = 0.002030587443 under the square root rather than through z itself.
template <class M, class R>
[[gnu::always_inline]] inline
R chargeVoltage(const M& m, Vec1<const R> y, const R& g) {
  using std::log;
  using std::sqrt;
  const double I = m.I;
  const R zPos = 0.02253101997 * I / (m.kPos * sqrt(y(3) * y(4)));
  const R zNeg = 0.02253101997 * I / (m.kNeg * sqrt(y(1) * y(2)));
  return m.E0 - y(7) + nernst(y) + 4.143859929e-08 * g + m.R * I +
         0.05135891712 *
             log(zPos + 0.5 * sqrt(0.002030587443 * (I * I) /
                                       ((m.kPos * m.kPos) * y(3) * y(4)) +
                                   4.0)) +
         0.05135891712 *
             log(zNeg + 0.5 * sqrt(0.002030587443 * (I * I) /
                                       ((m.kNeg * m.kNeg) * y(1) * y(2)) +
                                   4.0));
}

// Stage two's voltage equation. Discharging, the voltage lies below the
// open-circuit value: the overpotentials are log(sqrt(z^2 + 1) - z) =
// -asinh(z). For a large z the argument is the difference of two nearly
// equal numbers, and because the stored 0.002030587443 lies about 5.5e-13
// below 4 * 0.02253101997^2 it reaches zero near z = 6e4, beyond which the
// residual is not finite. This is left unguarded: such z lie far outside a
// working cell, and a non-finite residual is handled by the integrator's
// error control.
template <class M, class R>
[[gnu::always_inline]] inline
R dischargeVoltage(const M& m, Vec1<const R> y, const R& g) {
  using std::log;
  using std::sqrt;
  const double I = m.I;
  const R zPos = 0.02253101997 * I / (m.kPos * sqrt(y(3) * y(4)));
  const R zNeg = 0.02253101997 * I / (m.kNeg * sqrt(y(1) * y(2)));
  return m.E0 - y(7) + nernst(y) - 4.143859929e-08 * g - m.R * I +
         0.05135891712 *
             log(0.5 * sqrt(0.002030587443 * (I * I) / ((m.kPos * m.kPos) * y(3) * y(4)) +
                            4.0) -
                 zPos) +
         0.05135891712 *
             log(0.5 * sqrt(0.002030587443 * (I * I) / ((m.kNeg * m.kNeg) * y(1) * y(2)) +
                            4.0) -
                 zNeg);
}

// Each sum below is formed left to right in the order of its terms, and each
// product left to right (coefficient, then factors); the constants are the
// stored decimals (1284545.45 and 1926818.176 are not exact multiples of
// 642272.7252). Reordering would change the last bits of the residuals and
// with them the integrator's step sequence.
template <class M, class R>
[[gnu::always_inline]] inline
void stageOne(const M& m, const R* Y, const R* YPRIME, R* DELTA) {
  Vec1<const R> y(Y), yp(YPRIME);
  Vec1<R> delta(DELTA);
  const double I = m.I;
  const R g = fieldFactor(m, y);
  const auto D1 = m.D1, D2 = m.D2, D3 = m.D3, D4 = m.D4, D5 = m.D5;

  // V2+: produced by the current; consumed by V4+ and V5+ crossing from the
  // positive side.
  delta(1) = yp(1) - 1.036426919 * I + 642272.7252 * D1 * y(1) + 642272.7252 * D3 * y(3) +
             1284545.45 * D4 * y(4) - 2.072853838 * g * D1 * y(1) +
             2.072853838 * g * D3 * y(3) + 2.072853838 * g * D4 * y(4) -
             1.069015662e-09 * g * y(1) + 1.069015662e-09 * g * y(3) +
             2.138031324e-09 * g * y(4);

  // V3+: consumed by the current; produced by V4+ and V5+ crossing over.
  delta(2) = yp(2) + 1.036426919 * I + 642272.7252 * D2 * y(2) - 1284545.45 * D3 * y(3) -
             1926818.176 * D4 * y(4) - 3.109280757 * g * D2 * y(2) -
             4.145707676 * g * D3 * y(3) - 3.109280757 * g * D4 * y(4) -
             1.069015662e-09 * g * y(2) - 2.138031324e-09 * g * y(3) -
             3.207046986e-09 * g * y(4);

  // V4+: consumed by the current; produced by V2+ and V3+ crossing from the
  // negative side. The V3+ field coefficient is the model's own value
  // (0.001098), not the 6.2186 that charge 3 times stoichiometry 2 would give.
  delta(3) = yp(3) + 1.036426919 * I + 642272.7252 * D3 * y(3) - 1926818.176 * D1 * y(1) -
             1284545.45 * D2 * y(2) + 2.072853838 * g * D3 * y(3) +
             6.218561514 * g * D1 * y(1) + 0.001098353428 * g * D2 * y(2) +
             1.069015662e-09 * g * y(3) + 3.207046986e-09 * g * y(1) +
             2.138031324e-09 * g * y(2);

  // V5+: produced by the current; consumed by V2+ and V3+ crossing over.
  delta(4) = yp(4) - 1.036426919 * I + 642272.7252 * D4 * y(4) + 1284545.45 * D1 * y(1) +
             642272.7252 * D2 * y(2) + 1.036426919 * g * D4 * y(4) -
             4.145707676 * g * D1 * y(1) - 3.109280757 * g * D2 * y(2) +
             1.069015662e-09 * g * y(4) - 2.138031324e-09 * g * y(1) -
             1.069015662e-09 * g * y(2);

  // Protons, positive side: two per charge produced at the electrode, the
  // migration share of the current carried away, diffusion and drag across.
  delta(5) = yp(5) - 2.072853838 * I + 642272.7252 * D5 * y(5) - 642272.7252 * D5 * y(6) +
             1.036426919 * I * y(5) / (y(5) + y(6)) + 1.036426919 * I * y(6) / (y(5) + y(6)) +
             1.069015662e-09 * g * y(5) + 1.069015662e-09 * g * y(6);

  // Protons, negative side: the mirror of the positive side without the
  // electrode term, so the two balances add up to the electrode production.
  delta(6) = yp(6) + 642272.7252 * D5 * y(6) - 642272.7252 * D5 * y(5) -
             1.036426919 * I * y(6) / (y(5) + y(6)) - 1.036426919 * I * y(5) / (y(5) + y(6)) -
             1.069015662e-09 * g * y(6) - 1.069015662e-09 * g * y(5);

  // Voltage: see chargeVoltage.
  delta(7) = chargeVoltage(m, y, g);
}

// Stage two: the stage-one residual with I (and so g, zPos, zNeg) of opposite
// sign, except for the V3+ field term of the V4+ balance, which here follows
// the rule (charge 3 times stoichiometry 2). The terms keep their stage-one
// positions, except that the y5 and y6 shares of the negative-side proton
// balance are added in the opposite order.
template <class M, class R>
[[gnu::always_inline]] inline
void stageTwo(const M& m, const R* Y, const R* YPRIME, R* DELTA) {
  Vec1<const R> y(Y), yp(YPRIME);
  Vec1<R> delta(DELTA);
  const double I = m.I;
  const R g = fieldFactor(m, y);
  const auto D1 = m.D1, D2 = m.D2, D3 = m.D3, D4 = m.D4, D5 = m.D5;

  delta(1) = yp(1) + 1.036426919 * I + 642272.7252 * D1 * y(1) + 642272.7252 * D3 * y(3) +
             1284545.45 * D4 * y(4) + 2.072853838 * g * D1 * y(1) -
             2.072853838 * g * D3 * y(3) - 2.072853838 * g * D4 * y(4) +
             1.069015662e-09 * g * y(1) - 1.069015662e-09 * g * y(3) -
             2.138031324e-09 * g * y(4);

  delta(2) = yp(2) - 1.036426919 * I + 642272.7252 * D2 * y(2) - 1284545.45 * D3 * y(3) -
             1926818.176 * D4 * y(4) + 3.109280757 * g * D2 * y(2) +
             4.145707676 * g * D3 * y(3) + 3.109280757 * g * D4 * y(4) +
             1.069015662e-09 * g * y(2) + 2.138031324e-09 * g * y(3) +
             3.207046986e-09 * g * y(4);

  delta(3) = yp(3) - 1.036426919 * I + 642272.7252 * D3 * y(3) - 1926818.176 * D1 * y(1) -
             1284545.45 * D2 * y(2) - 2.072853838 * g * D3 * y(3) -
             6.218561514 * g * D1 * y(1) - 6.218561514 * g * D2 * y(2) -
             1.069015662e-09 * g * y(3) - 3.207046986e-09 * g * y(1) -
             2.138031324e-09 * g * y(2);

  delta(4) = yp(4) + 1.036426919 * I + 642272.7252 * D4 * y(4) + 1284545.45 * D1 * y(1) +
             642272.7252 * D2 * y(2) - 1.036426919 * g * D4 * y(4) +
             4.145707676 * g * D1 * y(1) + 3.109280757 * g * D2 * y(2) -
             1.069015662e-09 * g * y(4) + 2.138031324e-09 * g * y(1) +
             1.069015662e-09 * g * y(2);

  delta(5) = yp(5) + 2.072853838 * I + 642272.7252 * D5 * y(5) - 642272.7252 * D5 * y(6) -
             1.036426919 * I * y(5) / (y(5) + y(6)) - 1.036426919 * I * y(6) / (y(5) + y(6)) -
             1.069015662e-09 * g * y(5) - 1.069015662e-09 * g * y(6);

  delta(6) = yp(6) + 642272.7252 * D5 * y(6) - 642272.7252 * D5 * y(5) +
             1.036426919 * I * y(5) / (y(5) + y(6)) + 1.036426919 * I * y(6) / (y(5) + y(6)) +
             1.069015662e-09 * g * y(5) + 1.069015662e-09 * g * y(6);

  // Voltage: see dischargeVoltage.
  delta(7) = dischargeVoltage(m, y, g);
}


}  // namespace vrfb::cell::equations
