// Positions of the integrator's work blocks in RWORK and IWORK and the work
// lengths LENRW and LENIW, computed in one place from NEQ, NY, MAXORD, NRT,
// LENPD and the options. The integrator recomputes them on every call;
// nothing in the caller's arrays is moved.
//
// RWORK from slot 61 (every vector block has NEQ entries):
//   DELTA, [SAVR with the Krylov method], E, WT, [VT when separate], PHI
//   (NEQ x KPHI), ROOTV0, ROOTV1, ROOTVX (NRT each), WM (LENPD + XM), and
//   with sensitivities (INFO(19) = NP > 0) the sensitivity area SENS of
//   (NP + 4)*NY + LENPD + XM entries: the residual at the state, a
//   perturbed state, its derivative and their residual (NY each), dF/dp
//   (NP*NY), and the sensitivities' own iteration matrix (LENPD + XM).
// IWORK from slot 41: [ICNSTR (NY)], ID (0, NY or 2*NY), IPVT (LENIWP), and
//   with sensitivities the pivots of their own matrix (LENIWP).
//
// With sensitivities the iteration matrix is the state's, of order NY: its
// storage LENPD, the extra work XM and the pivots LENIWP are those of a
// system of NY equations (NEQ = NY*(NP+1) for the vector blocks).
#pragma once

namespace vrfb::dae {

struct Layout {
  // Sizes.
  int ny = 0;
  int maxord = 0;
  int kphi = 0;     // columns of PHI
  int lenpd = 0;    // matrix storage
  int xm = 0;       // extra matrix work after the matrix
  int lenid = 0;    // entries of ID
  int leniwp = 0;   // integer matrix work (pivots)
  bool separate_vt = false;
  bool krylov = false;
  // RWORK positions (1-based).
  int delta = 0;
  int savr = 0;     // residual save vector; the same block as DELTA unless Krylov
  int e = 0;
  int wt = 0;
  int vt = 0;       // the same block as WT unless separate_vt
  int phi = 0;
  int rootv0 = 0;
  int rootv1 = 0;
  int rootvx = 0;
  int wm = 0;
  int sens = 0;     // start of the sensitivity area (after WM's LENPD + XM)
  // IWORK positions (1-based).
  int icnstr = 0;   // 41 when constraint codes are present, else 0
  int id = 0;       // LID
  int ipvt = 0;     // LOCIWP; with sensitivities the pivots of their own
                    // matrix follow at ipvt + leniwp
  // Lengths needed.
  int lenrw = 0;
  int leniw = 0;
};

// Order of the iteration matrix: NY with sensitivities (INFO(19) > 0),
// otherwise NEQ.
inline int matrixOrder(int NEQ, int NY, const int* INFO) { return INFO[18] > 0 ? NY : NEQ; }

// The blocks of the sensitivity area that starts at SENS (NY entries each,
// DFDP NP*NY, MATRIX the rest).
struct SensitivityWork {
  double* base = nullptr;    // F at the converged state
  double* y = nullptr;       // the perturbed state of a directional difference
  double* yprime = nullptr;  // its derivative
  double* f = nullptr;       // the residual there
  double* dfdp = nullptr;    // dF/dp_j, j = 1..NP (method 1)
  double* matrix = nullptr;  // the sensitivities' own iteration matrix
};
SensitivityWork sensitivityWork(double* SENS, int NY, int NP);

// Matrix kind IWORK(4) from INFO(5), INFO(6) and INFO(12): 1 or 2 dense,
// 5 or 6 banded, 3, 4, 7, 8, 10 extensions; with the Krylov method INFO(5).
int matrixKind(const int* INFO);

// LENPD for a matrix kind: NEQ^2 dense (kinds 1-4), (2*ML+MU+1)*NEQ banded
// (kinds 5-8), LENWP for kind 10 and for the Krylov method; NEQ here is the
// order of the matrix (matrixOrder).
int matrixLength(int NEQ, int kind, bool krylov, int ML, int MU, int LENWP);

// Full layout. INFO is the option vector; IWORK supplies ML, MU (slots 1, 2),
// the matrix kind (slot 4) and, for kind 10 and the Krylov method, the
// caller's LENIWP (slot 28). NY, MAXORD and LENPD are passed in because the
// first call computes them before the layout and continuation calls read
// them back from IWORK(37), IWORK(3) and IWORK(36).
Layout workLayout(int NEQ, int NY, int MAXORD, int NRT, int LENPD, const int* INFO,
                  const int* IWORK);

}  // namespace vrfb::dae
