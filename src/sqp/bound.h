// Clipping of a vector into lower and upper bounds, where a NaN bound is no
// bound.
#pragma once

namespace vrfb::sqp {

// BOUND(n, x, xl, xu): for i = 1..n, if xl(i) is a number and x(i) < xl(i)
// then x(i) = xl(i); else if xu(i) is a number and x(i) > xu(i) then
// x(i) = xu(i). The lower bound wins when the bounds cross.
void BOUND(int n, double* x, const double* xl, const double* xu);

}  // namespace vrfb::sqp
