/*
 * Fills the starting state of each stage: fixed numbers for stage one, the consumed hand-over
 * record for stage two.
 */
#include "cell/initial_states.h"

#include "common/onebased.h"

namespace vrfb::cell {

void IC1S(double* Y, const double* /*RPAR*/) {
  Vec1 y(Y);
  y(1) = 0.001;
  y(2) = 93.9;
  y(3) = 99.9;
  y(4) = 0.001;
  y(5) = 8000.0;
  y(6) = 8000.0;
  y(7) = 1.1;
}

void ICS11(double* Y, const double* /*RPAR*/, Handover& handover) { handover.take(Y); }

}  // namespace vrfb::cell
