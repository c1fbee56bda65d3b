// Initial states of the two simulation stages.
#pragma once

#include "cell/handover.h"

namespace vrfb::cell {

// Y(1) to Y(7) at the start of stage one: an almost fully discharged cell
// (V3+ and V4+ at 93.9 and 99.9, V2+ and V5+ at 0.001, protons 8000 on both
// sides, voltage 1.1). RPAR is not used.
void IC1S(double* Y, const double* RPAR);

// Y(1) to Y(7) at the start of stage two: the state stage one handed over.
// Takes the hand-over record (it is empty afterwards). When the record does
// not hold seven values (stage one produced no output time), Y is left as it
// is: stage two then makes no integrator call, so the state is never used.
// RPAR is not used.
void ICS11(double* Y, const double* RPAR, Handover& handover);

}  // namespace vrfb::cell
