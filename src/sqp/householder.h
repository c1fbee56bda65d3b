// Construction and application of one Householder transformation.
#pragma once

namespace vrfb::sqp {

// The transformation Q = I + b*w*w' (b = 1/(up*u(p)), w(p) = up,
// w(k) = u(k) for k = l1..m) acts on the components p and l1..m of a vector
// only; components p+1..l1-1 and those outside 1..m are untouched.
//
// mode 1: builds Q from the pivot vector u so that Q*u has zeros in
//         l1..m: u(p) is replaced by the new pivot value -sign(u(p))*||u||
//         and up receives the other component of w; then applies Q.
// mode 2: applies the Q built earlier (u(p) and up as left by mode 1).
//
// u: element k at u[(k-1)*iue]. v: a set of ncv vectors, element i of
// vector j at v[(j-1)*icv + (i-1)*ice]. ncv <= 0 applies to nothing (v may
// then be null).
// Nothing is changed unless 0 < p < l1 <= m; nothing is done for a zero pivot
// vector (mode 1) or a zero u(p) (mode 2).
void H12(int mode, int p, int l1, int m, double* u, int iue, double& up, double* v,
         int ice, int icv, int ncv);

}  // namespace vrfb::sqp
