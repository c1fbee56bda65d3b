#include "dae/input_checks.h"

#include <cmath>

#include "common/onebased.h"
#include "dae/initial_values.h"
#include "dae/reports.h"
#include "dae/slots.h"

namespace vrfb::dae {

namespace {

struct Range {
  int element;
  int lo;
  int hi;
};

constexpr int kAny = 1 << 30;

// Ranges of the option elements checked first, in the order they are tested.
constexpr Range kOptionRanges[] = {
    {2, 0, 1},    {3, 0, 1},    {4, 0, 1},    {5, 0, 3},    {6, 0, 2},    {7, 0, 1},
    {8, 0, 1},    {9, 0, 1},    {10, 0, 3},   {11, 0, 6},   {12, 0, 1},   {13, 0, 1},
    {14, 0, 1},   {15, 0, 1},   {16, 0, 1},   {17, 0, 1},   {18, 0, 2},   {19, 0, kAny},
    {20, 0, 5},   {21, 0, 1},   {22, 0, kAny}, {23, 0, 1},  {25, 0, 2},
};

bool inRange(int v, int lo, int hi) { return v >= lo && (hi == kAny || v <= hi); }

}  // namespace

bool checkFirstCall(int NEQ, double T, const double* Y, double TOUT, const int* INFO,
                    double* RWORK, int LRW, int* IWORK, int LIW, int NRT, Layout& L) {
  Vec1 info(INFO);
  Vec1 rwork(RWORK);
  Vec1 iwork(IWORK);

  for (const Range& r : kOptionRanges) {
    if (!inRange(info(r.element), r.lo, r.hi)) {
      reportInput(InputMsg::InfoElement, r.element);
      return false;
    }
  }
  if (info(info::REFORM_MATRIX) == 0 && info(info::SENS_METHOD) == 5) {
    reportInput(InputMsg::SensMethod5);
    return false;
  }
  if (info(info::PROC_INDEX) < 0) {
    reportInput(InputMsg::InfoElement, info::PROC_INDEX);
    return false;
  }
  if (info(info::NPROCS) < 0) {
    reportInput(InputMsg::InfoElement, info::NPROCS);
    return false;
  }
  if (info(info::NPROCS) > 1 && info(info::SENS_METHOD) == 3) {
    reportInput(InputMsg::SplitMethod);
    return false;
  }
  constexpr Range kLateRanges[] = {{29, 0, 5}, {30, 0, 7}};
  if (!inRange(info(info::NTRAILING), 0, NEQ)) {
    reportInput(InputMsg::InfoElement, info::NTRAILING);
    return false;
  }
  for (const Range& r : kLateRanges) {
    if (!inRange(info(r.element), r.lo, r.hi)) {
      reportInput(InputMsg::InfoElement, r.element);
      return false;
    }
  }
  if (NEQ < 1) {
    reportInput(InputMsg::NeqNotPositive, NEQ);
    return false;
  }

  // Number of state variables: NEQ holds NY states and, with sensitivities,
  // one block of NY per parameter (or a caller-defined split).
  const int split = info(info::SPLIT);
  const int ny = split < 0 ? NEQ / (-split) : NEQ / (info(info::NSENS) + 1);
  if (ny < 1) {
    reportInput(InputMsg::NeqNotMultiple);
    return false;
  }
  iwork(iw::NSTATE) = ny;
  if (info(info::NTRAILING) > ny) {
    reportInput(InputMsg::InfoElement, info::NTRAILING);
    return false;
  }

  int maxord = 5;
  if (info(info::USE_MAXORD) == 1) {
    maxord = iwork(iw::MAXORD);
    if (maxord < 1 || maxord > 5) {
      reportInput(InputMsg::MaxordRange, maxord);
      return false;
    }
  }
  iwork(iw::MAXORD) = maxord;

  const bool krylov = info(info::KRYLOV) == 1;
  if (krylov) {
    if (info(info::KRYLOV_CONTROLS) == 0) {
      iwork(iw::MAXL) = NEQ < 5 ? NEQ : 5;
      iwork(iw::KMP) = iwork(iw::MAXL);
      iwork(iw::NRMAX) = 5;
      rwork(rw::EPLI) = 0.05;
    } else {
      const int maxl = iwork(iw::MAXL);
      if (maxl < 1 || maxl > NEQ) {
        reportInput(InputMsg::MaxlIllegal, maxl);
        return false;
      }
      const int kmp = iwork(iw::KMP);
      if (kmp < 1 || kmp > maxl) {
        reportInput(InputMsg::KmpIllegal, kmp);
        return false;
      }
      if (iwork(iw::NRMAX) < 0) {
        reportInput(InputMsg::NrmaxIllegal, iwork(iw::NRMAX));
        return false;
      }
      const double epli = rwork(rw::EPLI);
      if (epli <= 0.0 || epli >= 1.0) {
        reportInput(InputMsg::EpliIllegal, 0, 0, epli);
        return false;
      }
    }
  }

  if (info(info::INITIAL_VALUES) != 0) {
    if (info(info::IC_CONTROLS) == 0) {
      iwork(iw::MXNIT) = krylov ? 15 : 5;
      iwork(iw::MXNJ) = krylov ? 2 : 6;
      iwork(iw::MXNH) = 5;
      iwork(iw::LSOFF) = 0;
      rwork(rw::EPINIT) = 0.01;
    } else if (iwork(iw::MXNIT) <= 0 || iwork(iw::MXNJ) <= 0 || iwork(iw::MXNH) <= 0 ||
               iwork(iw::LSOFF) < 0 || iwork(iw::LSOFF) > 1 || rwork(rw::EPINIT) <= 0.0) {
      reportInput(InputMsg::IcControls);
      return false;
    }
  }

  if (info(info::MATRIX_STORAGE) == 1) {
    // The band must fit the state block: a bandwidth of NY or more is
    // rejected, although the message speaks of NEQ.
    if (iwork(iw::ML) < 0 || iwork(iw::ML) >= ny) {
      reportInput(InputMsg::MlIllegal, iwork(iw::ML));
      return false;
    }
    if (iwork(iw::MU) < 0 || iwork(iw::MU) >= ny) {
      reportInput(InputMsg::MuIllegal, iwork(iw::MU));
      return false;
    }
  }

  const int kind = matrixKind(INFO);
  iwork(iw::MATKIND) = kind;
  if (krylov) iwork(iw::KRYLOVOPT) = info(info::KRYLOV);
  const int lenpd =
      matrixLength(NEQ, kind, krylov, iwork(iw::ML), iwork(iw::MU), iwork(iw::LENWP));
  L = workLayout(NEQ, ny, maxord, NRT, lenpd, INFO, IWORK);
  iwork(iw::LENRW) = L.lenrw;
  iwork(iw::LENIW) = L.leniw;
  iwork(iw::LENPD) = lenpd;
  iwork(iw::LOCWP) = lenpd - iwork(iw::LENWP) + 1;
  iwork(iw::LOCIWP) = L.ipvt;
  iwork(iw::LENIWP) = L.leniwp;
  if (LRW < L.lenrw) {
    reportInput(InputMsg::RworkShort, L.lenrw, LRW);
    return false;
  }
  if (LIW < L.leniw) {
    reportInput(InputMsg::IworkShort, L.leniw, LIW);
    return false;
  }

  if (L.icnstr != 0) {
    for (int i = 1; i <= ny; ++i) {
      const int code = iwork(L.icnstr + i - 1);
      if (code < -2 || code > 2) {
        reportInput(InputMsg::IcnstrIllegal);
        return false;
      }
    }
    int iret = 0;
    DCNST0(ny, Y, IWORK + (L.icnstr - 1), iret);
    if (iret != 0) {
      reportInput(InputMsg::YInconsistent, iret);
      return false;
    }
  }

  if (L.lenid > 0) {
    for (int i = 1; i <= ny; ++i) {
      const int id = iwork(L.id + i - 1);
      if (!(id == -2 || id == -1 || id == 1 || id == 2 || id == 3)) {
        reportInput(InputMsg::IdIllegal);
        return false;
      }
    }
    const int icopt = info(info::INITIAL_VALUES);
    if ((icopt == 4 || icopt == 5) && split >= 0) {
      for (int i = ny + 1; i <= 2 * ny; ++i) {
        const int flag = iwork(L.id + i - 1);
        if (flag != 0 && flag != 1) {
          reportInput(InputMsg::IdIllegal);
          return false;
        }
      }
    }
  }

  if (TOUT == T) {
    reportInput(InputMsg::ToutEqualsT, 0, 0, TOUT, T);
    return false;
  }
  if (NRT < 0) {
    reportInput(InputMsg::NrtNegative, NRT);
    return false;
  }
  if (info(info::USE_HMAX) == 1 && rwork(rw::HMAX) <= 0.0) {
    reportInput(InputMsg::HmaxNegative, 0, 0, rwork(rw::HMAX));
    return false;
  }
  return true;
}

bool checkTolerances(int NEQ, int NY, const int* INFO, const double* RTOL, const double* ATOL) {
  Vec1 info(INFO);
  Vec1 rtol(RTOL);
  Vec1 atol(ATOL);
  // Reports a negative tolerance of component i, RTOL before ATOL.
  auto negative = [&](int i) {
    if (rtol(i) < 0.0) {
      reportInput(InputMsg::RtolNegative);
      return true;
    }
    if (atol(i) < 0.0) {
      reportInput(InputMsg::AtolNegative);
      return true;
    }
    return false;
  };
  const int n = info(info::TOL_VECTORS) == 0 ? 1 : NY;
  bool positive = false;
  for (int i = 1; i <= n; ++i) {
    if (negative(i)) return false;
    if (rtol(i) > 0.0 || atol(i) > 0.0) positive = true;
  }
  if (!positive) {
    reportInput(InputMsg::TolerancesZero);
    return false;
  }
  if (info(info::TOL_VECTORS) == 1) {
    for (int i = NY + 1; i <= NEQ; ++i) {
      if (negative(i)) return false;
    }
  }
  return true;
}

int extensionElement(const int* INFO, int KIND, bool first_call) {
  Vec1 info(INFO);
  if (info(info::KRYLOV) == 1) return info::KRYLOV;
  if (!(KIND == 1 || KIND == 2 || KIND == 5 || KIND == 6)) {
    return KIND == 10 ? info::MATRIX_STORAGE : info::JAC_KIND;
  }
  if (first_call && info(info::INITIAL_VALUES) >= 3) return info::INITIAL_VALUES;
  if (info(info::NSENS) > 0) return info::NSENS;
  if (info(info::SPLIT) < 0) return info::SPLIT;
  if (info(info::NPROCS) > 1) return info::NPROCS;
  if (info(info::NTRAILING) > 0) return info::NTRAILING;
  return 0;
}

}  // namespace vrfb::dae
