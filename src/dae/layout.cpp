/*
 * Turns the options and problem sizes into block positions in the two work arrays. The matrix kind
 * comes first, since it decides the matrix length, and workLayout needs both, reading the kind
 * back from IWORK. There a running position for each array hands out blocks in sequence, so the
 * order of the statements is the storage order, and the final positions give the lengths needed.
 */
#include "dae/layout.h"

#include <algorithm>

#include "common/onebased.h"
#include "dae/slots.h"

namespace vrfb::dae {

SensitivityWork sensitivityWork(double* SENS, int NY, int NP) {
  SensitivityWork w;
  w.base = SENS;
  w.y = SENS + NY;
  w.yprime = SENS + 2 * NY;
  w.f = SENS + 3 * NY;
  w.dfdp = SENS + 4 * NY;
  // With NY = 10 and NP = 2, dF/dp fills offsets 40 to 59 and the matrix starts at 60.
  w.matrix = SENS + (NP + 4) * NY;
  return w;
}

int matrixKind(const int* INFO) {
  Vec1 info(INFO);
  if (info(info::KRYLOV) == 1) return info(info::JAC_KIND);
  switch (info(info::MATRIX_STORAGE)) {
    case 0: {
      // JAC_KIND is the index and must be 0 to 3: 0 gives difference quotients (kind 2), 1 the
      // caller's matrix (kind 1).
      static constexpr int dense[4] = {2, 1, 3, 4};
      return dense[info(info::JAC_KIND)];
    }
    case 1: {
      static constexpr int banded[4] = {6, 5, 7, 8};
      return banded[info(info::JAC_KIND)];
    }
    default:
      return 10;
  }
}

int matrixLength(int NEQ, int kind, bool krylov, int ML, int MU, int LENWP) {
  if (krylov || kind == 10) return LENWP;
  if (kind >= 5) return (2 * ML + MU + 1) * NEQ;
  return NEQ * NEQ;
}

Layout workLayout(int NEQ, int NY, int MAXORD, int NRT, int LENPD, const int* INFO,
                  const int* IWORK) {
  Vec1 info(INFO);
  Vec1 iwork(IWORK);
  Layout L;
  L.ny = NY;
  L.maxord = MAXORD;
  L.lenpd = LENPD;
  L.krylov = info(info::KRYLOV) == 1;
  const int kind = iwork(iw::MATKIND);
  const int np = info(info::NSENS);
  const int nmat = np > 0 ? NY : NEQ;  // matrixOrder

  // Four history columns at least when initial values are computed: columns
  // 3 and 4 hold the trial values of that computation.
  L.kphi = info(info::INITIAL_VALUES) == 0 ? MAXORD + 1 : std::max(MAXORD + 1, 4);

  if (!L.krylov) {
    const int ml = iwork(iw::ML);
    const int mu = iwork(iw::MU);
    // Room for two save areas of one column group: order 10 with ML = MU = 1 has at most 4 columns
    // in a group, so 2 * (10 / 3 + 1) = 8.
    if (kind == 6) L.xm = 2 * (nmat / (ml + mu + 1) + 1);
    if (kind == 4) L.xm = 3 * nmat * nmat;
    if (kind == 8) L.xm = 3 * nmat * std::min(ml + mu + 1, nmat);
  }
  L.separate_vt = info(info::EXCLUDE_ALGEBRAIC) == 1 ||
                  (info(info::TRAILING_WEIGHTS) == 1 && info(info::NTRAILING) > 0);

  int next = rw::FIXED + 1;
  auto take = [&next](int length) {
    const int at = next;
    next += length;
    return at;
  };
  // For NEQ = 3 without the Krylov method or a separate VT, DELTA and SAVR share 61, E is at 64,
  // WT and VT share 67, and PHI starts at 70.
  L.delta = take(NEQ);
  L.savr = L.krylov ? take(NEQ) : L.delta;
  L.e = take(NEQ);
  L.wt = take(NEQ);
  L.vt = L.separate_vt ? take(NEQ) : L.wt;
  L.phi = take(NEQ * L.kphi);
  L.rootv0 = take(NRT);
  L.rootv1 = take(NRT);
  L.rootvx = take(NRT);
  L.wm = take(LENPD + L.xm);
  L.sens = next;
  if (np > 0) take((np + 4) * NY + LENPD + L.xm);
  // next is the first free slot, so the length is one less.
  L.lenrw = next - 1;

  const int icopt = info(info::INITIAL_VALUES);
  const bool constrained = info(info::CONSTRAINTS) == 1 || info(info::CONSTRAINTS) == 3;
  if (icopt == 4 || icopt == 5) {
    L.lenid = 2 * NY;
  } else if (icopt == 1 || icopt == 3 || info(info::EXCLUDE_ALGEBRAIC) == 1) {
    L.lenid = NY;
  }
  if (L.krylov || kind == 10) {
    L.leniwp = iwork(iw::LENIWP);
  } else if (info(info::JAC_KIND) == 2) {
    L.leniwp = 2 * NY;
  } else {
    L.leniwp = nmat;
  }
  int inext = iw::FIXED + 1;
  L.icnstr = constrained ? iw::ICNSTR : 0;
  if (constrained) inext += NY;
  L.id = inext;
  inext += L.lenid;
  L.ipvt = inext;
  // The second pivot block has the same length and must directly follow the first, because its
  // position is taken as ipvt + leniwp.
  inext += L.leniwp;
  // With sensitivities the pivots of their matrix follow.
  if (np > 0) inext += L.leniwp;
  if (info(info::JAC_KIND) == 2) inext += 3 * NY;
  L.leniw = inext - 1;
  return L;
}

}  // namespace vrfb::dae
