/*
 * Forms a simulation's constants once from the conditions and the parameter vector, then passes
 * each residual call on to the shared stage equations.
 */
#include "cell/cell_model.h"

#include <cmath>

#include "cell/cell_equations.h"
#include "common/onebased.h"

namespace vrfb::cell {

ModelConstants modelConstants(const ExperimentalConditions& c, const double* RPAR) {
  Vec1<const double> p(RPAR);
  ModelConstants m;
  m.I = c.current;
  m.R = c.R;
  m.E0 = c.E0;
  m.D1 = std::exp(-p(1));
  m.D2 = std::exp(-p(2));
  m.D3 = std::exp(-p(3));
  m.D4 = std::exp(-p(4));
  m.D5 = std::exp(-p(5));
  m.kNeg = std::exp(-c.pNeg);
  m.kPos = std::exp(-c.pPos);
  // Uses the D5 just stored, so its rounding carries into the quotient; multiplying by exp(p(5))
  // instead could change the last bits.
  m.IoverD5 = m.I / m.D5;
  return m;
}

void stageOneResidual(const ModelConstants& m, const double* Y, const double* YPRIME,
                      double* DELTA) {
  equations::stageOne(m, Y, YPRIME, DELTA);
}

void stageTwoResidual(const ModelConstants& m, const double* Y, const double* YPRIME,
                      double* DELTA) {
  equations::stageTwo(m, Y, YPRIME, DELTA);
}

}  // namespace vrfb::cell
