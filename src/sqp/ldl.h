// Rank-one modification of the optimizer's packed L*D*L' factor.
#pragma once

namespace vrfb::sqp {

// Replaces the factor in a by the factor of L*D*L' + sigma*z*z'.
//
// a: the packed factor of n variables, n*(n+1)/2 doubles: the unit lower
//    triangle L column by column, each column starting at its diagonal
//    position, where D(i) stands in place of the unit diagonal; D(1) is at
//    a[0] and D(i+1) lies n + 1 - i positions after D(i).
// z: n doubles, overwritten. w: n doubles of scratch (used when sigma < 0).
//
// sigma == 0 leaves a unchanged. For sigma < 0 the update is prepared so
// that D stays positive even when L*D*L' + sigma*z*z' would not be positive
// definite (the intermediate quantity is then replaced by 2.22e-16/sigma).
// Allocates nothing; no error exit.
void LDL(int n, double* a, double* z, double sigma, double* w);

}  // namespace vrfb::sqp
