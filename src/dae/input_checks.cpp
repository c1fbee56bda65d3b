#include "dae/input_checks.h"

#include <cmath>
#include <cstddef>

#include "common/onebased.h"
#include "dae/initial_values.h"
#include "dae/reports.h"
#include "dae/sensitivities.h"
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
    {info::TOL_VECTORS, 0, 1},     {info::EVERY_STEP, 0, 1},
    {info::USE_TSTOP, 0, 1},       {info::JAC_KIND, 0, 3},
    {info::MATRIX_STORAGE, 0, 2},  {info::USE_HMAX, 0, 1},
    {info::USE_H0, 0, 1},          {info::USE_MAXORD, 0, 1},
    {info::CONSTRAINTS, 0, 3},     {info::INITIAL_VALUES, 0, 6},
    {info::KRYLOV, 0, 1},          {info::KRYLOV_CONTROLS, 0, 1},
    {info::STOP_AFTER_IC, 0, 1},   {info::KRYLOV_FLAG, 0, 1},
    {info::EXCLUDE_ALGEBRAIC, 0, 1}, {info::IC_CONTROLS, 0, 1},
    {info::TRAILING_WEIGHTS, 0, 2}, {info::NSENS, 0, kAny},
    {info::SENS_METHOD, 0, 5},     {info::KEEP_SENSDQ, 0, 1},
    {info::SENS_IWORK, 0, kAny},   {info::SENS_NORMS, 0, 1},
    {info::REFORM_MATRIX, 0, 2},
};
// Ranges of the two last elements, tested after INFO(28).
constexpr Range kLateRanges[] = {{info::EXT29, 0, 5}, {info::EXT30, 0, 7}};

// Largest order of the formula, the default of MAXORD.
constexpr int kMaxOrder = 5;

bool inRange(int v, int lo, int hi) { return v >= lo && (hi == kAny || v <= hi); }

// The first failing range of the table, reported; true when all hold.
template <std::size_t N>
bool rangesHold(Vec1<const int> info, const Range (&ranges)[N]) {
  for (const Range& r : ranges) {
    if (!inRange(info(r.element), r.lo, r.hi)) {
      reportInput(InputMsg::InfoElement, r.element);
      return false;
    }
  }
  return true;
}

// The option vector on its own: every element in its range and the
// combinations that do not go together.
bool checkOptions(Vec1<const int> info, int NEQ) {
  if (!rangesHold(info, kOptionRanges)) return false;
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
  if (!inRange(info(info::NTRAILING), 0, NEQ)) {
    reportInput(InputMsg::InfoElement, info::NTRAILING);
    return false;
  }
  return rangesHold(info, kLateRanges);
}

// Number of state variables into IWORK(NSTATE) and ny: NEQ holds NY states
// and, with sensitivities, one block of NY per parameter (or a
// caller-defined split).
bool storeStateCount(Vec1<const int> info, Vec1<int> iwork, int NEQ, int& ny) {
  const int split = info(info::SPLIT);
  const int np = info(info::NSENS);
  ny = split < 0 ? NEQ / (-split) : NEQ / (np + 1);
  // With sensitivities Y holds the state and NP blocks of its size exactly.
  if (ny < 1 || (split >= 0 && np > 0 && ny * (np + 1) != NEQ)) {
    reportInput(InputMsg::NeqNotMultiple);
    return false;
  }
  iwork(iw::NSTATE) = ny;
  if (info(info::NTRAILING) > ny) {
    reportInput(InputMsg::InfoElement, info::NTRAILING);
    return false;
  }
  return true;
}

// The largest order into IWORK(MAXORD): the caller's when INFO(9) = 1,
// otherwise the default.
bool storeMaxOrder(Vec1<const int> info, Vec1<int> iwork, int& maxord) {
  maxord = kMaxOrder;
  if (info(info::USE_MAXORD) == 1) {
    maxord = iwork(iw::MAXORD);
    if (maxord < 1 || maxord > kMaxOrder) {
      reportInput(InputMsg::MaxordRange, maxord);
      return false;
    }
  }
  iwork(iw::MAXORD) = maxord;
  return true;
}

// Controls of the Krylov method: defaults stored when INFO(13) = 0,
// otherwise the caller's checked.
bool storeKrylovControls(Vec1<const int> info, Vec1<double> rwork, Vec1<int> iwork, int NEQ) {
  if (info(info::KRYLOV_CONTROLS) == 0) {
    iwork(iw::MAXL) = NEQ < 5 ? NEQ : 5;
    iwork(iw::KMP) = iwork(iw::MAXL);
    iwork(iw::NRMAX) = 5;
    rwork(rw::EPLI) = 0.05;
    return true;
  }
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
  return true;
}

// Controls of the initial-value computation (INFO(11) != 0): defaults
// stored when INFO(17) = 0, otherwise the caller's checked.
bool storeInitialValueControls(Vec1<const int> info, Vec1<double> rwork, Vec1<int> iwork,
                               bool krylov) {
  if (info(info::INITIAL_VALUES) == 0) return true;
  if (info(info::IC_CONTROLS) == 0) {
    iwork(iw::MXNIT) = krylov ? 15 : 5;
    iwork(iw::MXNJ) = krylov ? 2 : 6;
    iwork(iw::MXNH) = 5;
    iwork(iw::LSOFF) = 0;
    rwork(rw::EPINIT) = 0.01;
    return true;
  }
  if (iwork(iw::MXNIT) <= 0 || iwork(iw::MXNJ) <= 0 || iwork(iw::MXNH) <= 0 ||
      iwork(iw::LSOFF) < 0 || iwork(iw::LSOFF) > 1 || rwork(rw::EPINIT) <= 0.0) {
    reportInput(InputMsg::IcControls);
    return false;
  }
  return true;
}

// Bandwidths of a banded matrix (INFO(6) = 1). The band must fit the state
// block: a bandwidth of NY or more is rejected, although the message speaks
// of NEQ.
bool checkBand(Vec1<const int> info, Vec1<int> iwork, int ny) {
  if (info(info::MATRIX_STORAGE) != 1) return true;
  if (iwork(iw::ML) < 0 || iwork(iw::ML) >= ny) {
    reportInput(InputMsg::MlIllegal, iwork(iw::ML));
    return false;
  }
  if (iwork(iw::MU) < 0 || iwork(iw::MU) >= ny) {
    reportInput(InputMsg::MuIllegal, iwork(iw::MU));
    return false;
  }
  return true;
}

// The matrix kind and the work layout into L, their lengths and positions
// stored in IWORK; then LRW and LIW checked against the lengths.
bool storeLayoutAndLengths(int NEQ, int ny, int maxord, int NRT, const int* INFO, int* IWORK,
                           int LRW, int LIW, bool krylov, Layout& L) {
  Vec1 info(INFO);
  Vec1 iwork(IWORK);
  const int kind = matrixKind(INFO);
  iwork(iw::MATKIND) = kind;
  if (krylov) iwork(iw::KRYLOVOPT) = info(info::KRYLOV);
  const int lenpd =
      matrixLength(matrixOrder(NEQ, ny, INFO), kind, krylov, iwork(iw::ML), iwork(iw::MU),
                   iwork(iw::LENWP));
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
  return true;
}

// Constraint codes in -2..2, and the initial Y consistent with them.
bool checkConstraintCodes(const Layout& L, int* IWORK, int ny, const double* Y) {
  if (L.icnstr == 0) return true;
  Vec1 iwork(IWORK);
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
  return true;
}

// Component types in ID, and the sensitivity flags behind them for the
// initial-value options 4 and 5.
bool checkComponentTypes(const Layout& L, Vec1<const int> info, Vec1<int> iwork, int ny) {
  if (L.lenid <= 0) return true;
  for (int i = 1; i <= ny; ++i) {
    const int id = iwork(L.id + i - 1);
    if (!(id == -2 || id == -1 || id == 1 || id == 2 || id == 3)) {
      reportInput(InputMsg::IdIllegal);
      return false;
    }
  }
  const int icopt = info(info::INITIAL_VALUES);
  if ((icopt == 4 || icopt == 5) && info(info::SPLIT) >= 0) {
    for (int i = ny + 1; i <= 2 * ny; ++i) {
      const int flag = iwork(L.id + i - 1);
      if (flag != 0 && flag != 1) {
        reportInput(InputMsg::IdIllegal);
        return false;
      }
    }
  }
  return true;
}

// TOUT away from T, NRT not negative, HMAX positive when it is used.
bool checkTimesAndCounts(Vec1<const int> info, Vec1<double> rwork, double T, double TOUT,
                         int NRT) {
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

}  // namespace

bool checkFirstCall(int NEQ, double T, const double* Y, double TOUT, const int* INFO,
                    double* RWORK, int LRW, int* IWORK, int LIW, int NRT, Layout& L) {
  Vec1 info(INFO);
  Vec1 rwork(RWORK);
  Vec1 iwork(IWORK);

  if (!checkOptions(info, NEQ)) return false;
  if (NEQ < 1) {
    reportInput(InputMsg::NeqNotPositive, NEQ);
    return false;
  }
  int ny = 0;
  if (!storeStateCount(info, iwork, NEQ, ny)) return false;
  int maxord = 0;
  if (!storeMaxOrder(info, iwork, maxord)) return false;
  const bool krylov = info(info::KRYLOV) == 1;
  if (krylov && !storeKrylovControls(info, rwork, iwork, NEQ)) return false;
  if (!storeInitialValueControls(info, rwork, iwork, krylov)) return false;
  if (!checkBand(info, iwork, ny)) return false;
  if (!storeLayoutAndLengths(NEQ, ny, maxord, NRT, INFO, IWORK, LRW, LIW, krylov, L)) {
    return false;
  }
  if (!checkConstraintCodes(L, IWORK, ny, Y)) return false;
  if (!checkComponentTypes(L, info, iwork, ny)) return false;
  return checkTimesAndCounts(info, rwork, T, TOUT, NRT);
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

int extensionElement(const int* INFO, int KIND, bool first_call, const void* EXT20) {
  Vec1 info(INFO);
  if (info(info::KRYLOV) == 1) return info::KRYLOV;
  if (!(KIND == 1 || KIND == 2 || KIND == 5 || KIND == 6)) {
    return KIND == 10 ? info::MATRIX_STORAGE : info::JAC_KIND;
  }
  if (first_call && info(info::INITIAL_VALUES) >= 3) return info::INITIAL_VALUES;
  if (info(info::NSENS) > 0) {
    if (EXT20 == nullptr) return info::NSENS;
    const auto& problem = *static_cast<const SensitivityProblem*>(EXT20);
    const int method = info(info::SENS_METHOD);
    const bool given = (method == sensmethod::DIFFERENCES && problem.p != nullptr) ||
                       (method == sensmethod::CALLERS_DFDP && problem.dfdp) ||
                       (method == sensmethod::CALLERS_RESIDUAL && problem.residual);
    if (!given) return info::SENS_METHOD;
  }
  if (info(info::SPLIT) < 0) return info::SPLIT;
  if (info(info::NPROCS) > 1) return info::NPROCS;
  if (info(info::NTRAILING) > 0) return info::NTRAILING;
  return 0;
}

}  // namespace vrfb::dae
