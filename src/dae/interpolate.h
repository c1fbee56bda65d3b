// Values of the interpolating polynomial of the last step, from the history.
#pragma once

namespace vrfb::dae {

// DDATRP: YOUT and YPOUT (NEQ values each) = the solution and its derivative
// at XOUT of the polynomial of order KOLD that the history PHI (NEQ rows,
// leading dimension LDPHI, columns 1..KOLD+1 used) and the step-size sums
// PSI(1..KOLD+1) describe around X, the time of column 1. XOUT = X returns
// YOUT = PHI(:, 1). KOLD is at most 15 (the integrator's orders are at most
// 5).
void DDATRP(double X, double XOUT, double* YOUT, double* YPOUT, int NEQ, int LDPHI, int KOLD,
            const double* PHI, const double* PSI);

}  // namespace vrfb::dae
