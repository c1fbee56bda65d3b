/*
 * Supplies the root functions that stop each stage at its voltage cut-off; the other callbacks are
 * empty.
 */
#include "cell/stage_callbacks.h"

#include "common/onebased.h"

namespace vrfb::cell {

void RTX2(int, double, double* Y, double*, int, double* R, double*, int*, void*) {
  // Vec1 counts from one, so this reads Y[6]; 1.6 gives about -0.1.
  R[0] = Vec1(Y)(7) - kChargeCutoff;
}

void RTX211(int, double, double* Y, double*, int, double* R, double*, int*, void*) {
  // Positive above the limit: 0.9 gives about 0.1.
  R[0] = Vec1(Y)(7) - kDischargeCutoff;
}

void DJAC1(double, double*, double*, double*, double, double*, int*, void*, int&) {}
void DJAC111(double, double*, double*, double*, double, double*, int*, void*, int&) {}

void RESULTS(double, const double*, const double*, const double*) {}
void RESULTS11(double, const double*, const double*, const double*) {}

}  // namespace vrfb::cell
