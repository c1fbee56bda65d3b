// Error weights, their inversion, and the weighted root-mean-square norm that
// every tolerance test of the integrator uses.
#pragma once

namespace vrfb::dae {

// DDAWTS: WT(i) = RTOL*|V(i)| + ATOL for i = 1..NEQ, with the scalars
// RTOL(1), ATOL(1) when IWT = 0 and the vectors RTOL(i), ATOL(i) otherwise
// (IWT is INFO(2)). RPAR and IPAR are not used.
void DDAWTS(int NEQ, int IWT, const double* RTOL, const double* ATOL, const double* V,
            double* WT, const double* RPAR, const int* IPAR);

// DINVWT: if some WT(i) <= 0, IER = the first such i and WT is unchanged;
// otherwise WT(i) = 1/WT(i) for every i and IER = 0. Every later use of WT
// in the integrator is of the inverted weights.
void DINVWT(int NEQ, double* WT, int& IER);

// DDWNRM: the root-mean-square of V(i)*RWT(i), i = 1..N, computed as
// VMAX*sqrt(S/N) with VMAX = max|V(i)*RWT(i)| and S the sum of the squares
// of V(i)*RWT(i)/VMAX, so that huge entries cannot overflow. Returns 0 when
// VMAX <= 0, and NaN when some V(i)*RWT(i) is NaN. RPAR and IPAR are not
// used.
double DDWNRM(int N, const double* V, const double* RWT, const double* RPAR, const int* IPAR);

}  // namespace vrfb::dae
