// Forward sensitivities through DDAEINT, on problems whose sensitivities are
// known in closed form: a linear system with parameters in its matrix and in
// its initial value, and one with an algebraic component, through a root and
// through the order changes of a long integration; every way of forming the
// sensitivity residuals; the state bit for bit the integration without
// sensitivities, also when the sensitivities need a matrix of their own;
// the sensitivities in the error test; initial sensitivities from their
// derivatives; the refusals and the work lengths.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dae/sensitivities.h"
#include "dae/slots.h"
#include "test_ddaeint_support.h"

namespace vrfb::dae::testing {
namespace {

// One integration with NP sensitivities of NY states: NEQ = NY*(NP+1).
struct SensRun {
  SensRun(int ny, int np, int nrt = 0)
      : ny(ny),
        np(np),
        neq(ny * (np + 1)),
        nrt(nrt),
        y(neq, 0.0),
        yp(neq, 0.0),
        rtol(neq, 1e-8),
        atol(neq, 1e-10),
        rwork(60 + 12 * neq + ny * ny + (np + 4) * ny + 3 * nrt, 0.0),
        iwork(40 + 2 * neq, 0),
        jroot(nrt > 0 ? nrt : 1, 0) {
    info.fill(0);
    INFO(info::NSENS) = np;
    INFO(info::TOL_VECTORS) = 1;
  }
  int& INFO(int k) { return info[k - 1]; }
  int& IWORK(int k) { return iwork[k - 1]; }
  double& RWORK(int k) { return rwork[k - 1]; }
  // Component i of sensitivity j (both 1-based).
  double s(int j, int i) const { return y[j * ny + i - 1]; }

  template <class Res, class Rt = std::nullptr_t>
  int call(Res&& res, double tout, Rt&& rt = nullptr) {
    DDAEINT(res, neq, t, y.data(), yp.data(), tout, info.data(), rtol.data(), atol.data(), idid,
            rwork.data(), static_cast<int>(rwork.size()), iwork.data(),
            static_cast<int>(iwork.size()), nullptr, nullptr, nullptr, nullptr, nullptr,
            np > 0 ? &problem : nullptr, nullptr, nullptr, nullptr, rt, nrt, jroot.data());
    return idid;
  }

  int ny, np, neq, nrt;
  double t = 0.0;
  int idid = 0;
  std::array<int, 30> info{};
  std::vector<double> y, yp, rtol, atol, rwork;
  std::vector<int> iwork, jroot;
  SensitivityProblem problem;
};

// A problem with its parameters, its residual pieces and the exact
// solution and sensitivities.
struct Problem {
  int ny = 0;
  std::vector<double> p;
  std::vector<int> id;  // component types (INFO(11) = 1)
  std::function<void(const double* p, const double* y, const double* yp, double* f)> res;
  // dF/dp_j and the product F_y v + F_y' w.
  std::function<void(const double* p, const double* y, int j, double* dfdp)> dfdp;
  std::function<void(const double* p, const double* v, const double* w, double* g)> product;
  std::function<double(double t, int i)> exact;           // y_i(t)
  std::function<double(double t, int j, int i)> exactS;   // dy_i/dp_j (t)
  std::vector<double> y0, s0;  // y(0) and the given parts of s_j(0) (NP blocks)
};

// Linear decay chain y1' = -a y1, y2' = a y1 - b y2 from y(0) = (c, d):
// the parameters a, b in the matrix and c in the initial value.
Problem chain() {
  Problem P;
  P.ny = 2;
  P.p = {1.3, 0.4, 2.0};
  P.id = {1, 1};
  P.res = [](const double* p, const double* y, const double* yp, double* f) {
    f[0] = yp[0] + p[0] * y[0];
    f[1] = yp[1] - p[0] * y[0] + p[1] * y[1];
  };
  P.dfdp = [](const double*, const double* y, int j, double* d) {
    d[0] = j == 1 ? y[0] : 0.0;
    d[1] = j == 1 ? -y[0] : (j == 2 ? y[1] : 0.0);
  };
  P.product = [](const double* p, const double* v, const double* w, double* g) {
    g[0] = w[0] + p[0] * v[0];
    g[1] = w[1] - p[0] * v[0] + p[1] * v[1];
  };
  const double a = P.p[0], b = P.p[1], c = P.p[2], d = 0.5;
  P.exact = [=](double t, int i) {
    const double ea = std::exp(-a * t), eb = std::exp(-b * t);
    return i == 1 ? c * ea : c * a / (b - a) * (ea - eb) + d * eb;
  };
  P.exactS = [=](double t, int j, int i) {
    const double ea = std::exp(-a * t), eb = std::exp(-b * t);
    const double q = b - a;
    if (i == 1) return j == 1 ? -c * t * ea : (j == 2 ? 0.0 : ea);
    if (j == 1) return c * (b / (q * q) * (ea - eb) - a / q * t * ea);
    if (j == 2) return c * (-a / (q * q) * (ea - eb) + a / q * t * eb) - d * t * eb;
    return a / q * (ea - eb);
  };
  P.y0 = {c, d};
  P.s0 = {0.0, 0.0, 0.0, 0.0, 1.0, 0.0};
  return P;
}

// y1' = -a y1 + y2, 0 = y2 - b y1 from y1(0) = 1: y1 = exp(-(a-b) t),
// y2 = b y1, the algebraic y2 and every derivative computed at the start.
Problem algebraic() {
  Problem P;
  P.ny = 2;
  P.p = {2.0, 0.5};
  P.id = {1, -1};
  P.res = [](const double* p, const double* y, const double* yp, double* f) {
    f[0] = yp[0] + p[0] * y[0] - y[1];
    f[1] = y[1] - p[1] * y[0];
  };
  P.dfdp = [](const double*, const double* y, int j, double* d) {
    d[0] = j == 1 ? y[0] : 0.0;
    d[1] = j == 2 ? -y[0] : 0.0;
  };
  P.product = [](const double* p, const double* v, const double* w, double* g) {
    g[0] = w[0] + p[0] * v[0] - v[1];
    g[1] = v[1] - p[1] * v[0];
  };
  const double a = P.p[0], b = P.p[1];
  P.exact = [=](double t, int i) {
    const double y1 = std::exp(-(a - b) * t);
    return i == 1 ? y1 : b * y1;
  };
  P.exactS = [=](double t, int j, int i) {
    const double y1 = std::exp(-(a - b) * t);
    const double d1 = j == 1 ? -t * y1 : t * y1;
    return i == 1 ? d1 : b * d1 + (j == 2 ? y1 : 0.0);
  };
  P.y0 = {1.0, 0.5};
  P.s0 = {0.0, 0.0, 0.0, 0.0};  // the algebraic parts are computed
  return P;
}

// A slow state beside a fast sensitivity: y1' = -y1/100 from 1, and
// y2' = p - y2 from y2(0) = p = 1, so y2 stays at 1 while dy2/dp =
// 1 - exp(-t) moves on the time scale 1. The state's error test lets the
// steps grow far beyond that scale.
Problem slowState() {
  Problem P;
  P.ny = 2;
  P.p = {1.0};
  P.id = {1, 1};
  P.res = [](const double* p, const double* y, const double* yp, double* f) {
    f[0] = yp[0] + 0.01 * y[0];
    f[1] = yp[1] - p[0] + y[1];
  };
  P.dfdp = [](const double*, const double*, int, double* d) {
    d[0] = 0.0;
    d[1] = -1.0;
  };
  P.product = [](const double*, const double* v, const double* w, double* g) {
    g[0] = w[0] + 0.01 * v[0];
    g[1] = w[1] + v[1];
  };
  P.exact = [](double t, int i) { return i == 1 ? std::exp(-0.01 * t) : 1.0; };
  P.exactS = [](double t, int, int i) { return i == 1 ? 0.0 : 1.0 - std::exp(-t); };
  P.y0 = {1.0, 1.0};
  P.s0 = {0.0, 0.0};
  return P;
}

// The run's residual, DFDP and SENRES for problem P with its parameters in
// `p` (which method 0 moves).
struct Callbacks {
  const Problem& P;
  std::vector<double>& p;
  mutable int senresCalls = 0;

  void res(double, double* y, double* yp, double, double* f, int&, double*, int*, void*) const {
    P.res(p.data(), y, yp, f);
  }
  void dfdp(double, const double* y, const double*, int np, double* d, int&, double*, int*,
            void*) const {
    for (int j = 1; j <= np; ++j) P.dfdp(p.data(), y, j, d + (j - 1) * P.ny);
  }
  void senres(double, const double* y, const double*, int np, const double* s,
              const double* sp, double* g, int&, double*, int*, void*) const {
    ++senresCalls;
    for (int j = 1; j <= np; ++j) {
      double* gj = g + (j - 1) * P.ny;
      std::vector<double> d(P.ny);
      P.product(p.data(), s + (j - 1) * P.ny, sp + (j - 1) * P.ny, gj);
      P.dfdp(p.data(), y, j, d.data());
      for (int i = 0; i < P.ny; ++i) gj[i] += d[i];
    }
  }
};

// A run of problem P with NP = P.p.size() sensitivities by `method`
// (or none: withSens false), initial values computed (INFO(11) = 1), RTOL =
// ATOL = rtol for every component.
struct Integrated {
  using ResStd =
      std::function<void(double, double*, double*, double, double*, int&, double*, int*, void*)>;
  using DfdpStd = std::function<void(double, const double*, const double*, int, double*, int&,
                                     double*, int*, void*)>;
  using SenresStd =
      std::function<void(double, const double*, const double*, int, const double*,
                         const double*, double*, int&, double*, int*, void*)>;

  const Problem& P;
  std::vector<double> p;
  Callbacks cb;
  SensRun run;
  ResStd res;
  DfdpStd dfdp;
  SenresStd senres;

  Integrated(const Problem& P, int method, bool withSens, double rtol, int nrt = 0)
      : P(P), p(P.p), cb{P, p}, run(P.ny, withSens ? static_cast<int>(P.p.size()) : 0, nrt) {
    res = [this](double t, double* y, double* yp, double cj, double* f, int& ires, double* rp,
                 int* ip, void* sp) { cb.res(t, y, yp, cj, f, ires, rp, ip, sp); };
    dfdp = [this](double t, const double* y, const double* yp, int np, double* d, int& ires,
                  double* rp, int* ip, void* sp) { cb.dfdp(t, y, yp, np, d, ires, rp, ip, sp); };
    senres = [this](double t, const double* y, const double* yp, int np, const double* s,
                    const double* spr, double* g, int& ires, double* rp, int* ip, void* sp) {
      cb.senres(t, y, yp, np, s, spr, g, ires, rp, ip, sp);
    };
    // Derivatives start at 1, which the initial values replace: it also
    // scales the matrix's difference increments of a component at 0.
    for (int i = 0; i < P.ny; ++i) {
      run.y[i] = P.y0[i];
      run.yp[i] = 1.0;
    }
    if (withSens) {
      for (std::size_t k = 0; k < P.s0.size(); ++k) run.y[P.ny + k] = P.s0[k];
    }
    run.rtol.assign(run.neq, rtol);
    run.atol.assign(run.neq, rtol);
    run.INFO(info::INITIAL_VALUES) = 1;
    for (int i = 0; i < P.ny; ++i) run.IWORK(iw::FIXED + 1 + i) = P.id[i];
    run.INFO(info::SENS_METHOD) = method;
    run.problem.p = p.data();
    run.problem.dfdp = dfdp;
    run.problem.residual = senres;
  }
  Integrated(const Integrated&) = delete;
  Integrated& operator=(const Integrated&) = delete;

  template <class Rt = std::nullptr_t>
  int call(double tout, Rt&& rt = nullptr) {
    return run.call(res, tout, rt);
  }
  // The largest error of the sensitivities at the run's time, relative to
  // the largest exact sensitivity of each parameter (or 1).
  double sensitivityError() const {
    double worst = 0.0;
    for (int j = 1; j <= run.np; ++j) {
      double scale = 1.0;
      for (int i = 1; i <= P.ny; ++i) scale = std::max(scale, std::fabs(P.exactS(run.t, j, i)));
      for (int i = 1; i <= P.ny; ++i) {
        worst = std::max(worst, std::fabs(run.s(j, i) - P.exactS(run.t, j, i)) / scale);
      }
    }
    return worst;
  }
};

// A problem integrated with its sensitivities by one method at one tolerance.
struct Case {
  const char* name;
  Problem (*problem)();
  int method;
  double rtol;
};

TEST(Sensitivities, MatchTheClosedFormForEveryMethod) {
  const Case cases[] = {
      {"chain, differences", chain, sensmethod::DIFFERENCES, 1e-6},
      {"chain, caller's dF/dp", chain, sensmethod::CALLERS_DFDP, 1e-6},
      {"chain, caller's residual", chain, sensmethod::CALLERS_RESIDUAL, 1e-6},
      {"chain, caller's residual, tight", chain, sensmethod::CALLERS_RESIDUAL, 1e-10},
      {"algebraic, differences", algebraic, sensmethod::DIFFERENCES, 1e-6},
      {"algebraic, caller's dF/dp", algebraic, sensmethod::CALLERS_DFDP, 1e-6},
      {"algebraic, caller's residual", algebraic, sensmethod::CALLERS_RESIDUAL, 1e-6},
      {"algebraic, caller's residual, tight", algebraic, sensmethod::CALLERS_RESIDUAL, 1e-10},
  };
  for (const Case& c : cases) {
    const Problem P = c.problem();
    Integrated s(P, c.method, true, c.rtol);
    double worst = 0.0;
    for (int k = 1; k <= 20; ++k) {
      ASSERT_EQ(s.call(0.25 * k), idid::TOUT_REACHED) << c.name;
      worst = std::max(worst, s.sensitivityError());
    }
    EXPECT_LE(worst, 20.0 * c.rtol) << c.name;
  }
}

// R = y2 - 0.2: y1 falls to 0.4 at t* = ln(b/0.2)/(a-b).
void crossing(int, double, double* y, double*, int, double* r, double*, int*, void*) {
  r[0] = y[1] - 0.2;
}

TEST(Sensitivities, ThroughARootAndTheOrderChanges) {
  const Problem P = algebraic();
  const double a = P.p[0], b = P.p[1];
  Integrated s(P, sensmethod::CALLERS_RESIDUAL, true, 1e-9, 1);
  ASSERT_EQ(s.call(5.0, crossing), idid::ROOT_FOUND);
  const double tstar = std::log(b / 0.2) / (a - b);
  EXPECT_NEAR(s.run.t, tstar, 1e-9);
  EXPECT_LE(s.sensitivityError(), 20e-9);
  // The root's time moves with the parameters: dt*/dp = -(dR/dy s)/(dR/dy y').
  const double dtda = -tstar / (a - b);
  const double dtdb = 1.0 / (b * (a - b)) + tstar / (a - b);
  EXPECT_TRUE(relClose(-s.run.s(1, 2) / s.run.yp[1], dtda, 1e-6));
  EXPECT_TRUE(relClose(-s.run.s(2, 2) / s.run.yp[1], dtdb, 1e-6));

  // On past the root to t = 12, step by step: the order rises to the top
  // and comes down again as the solution decays into the absolute
  // tolerance; the sensitivities stay right all the way.
  s.run.INFO(info::EVERY_STEP) = 1;
  int previous = s.run.IWORK(iw::ORDERPREV);
  int highest = previous, lowered = 0;
  double worst = 0.0;
  while (s.run.t < 12.0) {
    ASSERT_GT(s.call(12.0, crossing), 0);
    const int order = s.run.IWORK(iw::ORDERPREV);
    highest = std::max(highest, order);
    if (order < previous) ++lowered;
    previous = order;
    worst = std::max(worst, s.sensitivityError());
  }
  EXPECT_GE(highest, 4);
  EXPECT_GE(lowered, 1);
  EXPECT_LE(worst, 20e-9);
}

// Out of the error test (INFO(23) = 1) the sensitivities leave the state
// exactly as the integration without them computes it: every returned Y,
// YPRIME, T and IDID, through a root, and the state's statistics; the
// sensitivities' own work is counted apart.
TEST(Sensitivities, LeaveTheStateBitForBitAloneOutsideTheErrorTest) {
  const Case cases[] = {
      {"chain, differences", chain, sensmethod::DIFFERENCES, 1e-6},
      {"chain, caller's residual", chain, sensmethod::CALLERS_RESIDUAL, 1e-9},
      {"algebraic, caller's dF/dp", algebraic, sensmethod::CALLERS_DFDP, 1e-6},
      {"algebraic, caller's residual", algebraic, sensmethod::CALLERS_RESIDUAL, 1e-9},
  };
  for (const Case& c : cases) {
    const Problem P = c.problem();
    Integrated plain(P, c.method, false, c.rtol, 1);
    Integrated sens(P, c.method, true, c.rtol, 1);
    sens.run.INFO(info::SENS_NORMS) = 1;
    for (int k = 1; k <= 12; ++k) {
      const double tout = 0.5 * k;
      do {
        const int idid = plain.call(tout, crossing);
        ASSERT_EQ(sens.call(tout, crossing), idid) << c.name << " t " << plain.run.t;
        ASSERT_EQ(sens.run.t, plain.run.t) << c.name;
        for (int i = 0; i < P.ny; ++i) {
          ASSERT_EQ(sens.run.y[i], plain.run.y[i]) << c.name << " t " << plain.run.t;
          ASSERT_EQ(sens.run.yp[i], plain.run.yp[i]) << c.name << " t " << plain.run.t;
        }
      } while (plain.run.idid == idid::ROOT_FOUND);
    }
    for (int slot : {iw::NSTEPS, iw::NRESEVAL, iw::NMATEVAL, iw::NERRFAIL, iw::NCONVFAIL,
                     iw::NNEWTON, iw::NROOTEVAL, iw::ORDER, iw::ORDERPREV}) {
      EXPECT_EQ(sens.run.IWORK(slot), plain.run.IWORK(slot)) << c.name << " IWORK(" << slot << ")";
    }
    EXPECT_EQ(sens.run.RWORK(rw::H), plain.run.RWORK(rw::H)) << c.name;
    EXPECT_EQ(plain.run.IWORK(iw::NSENSEVAL), 0) << c.name;
    EXPECT_GT(sens.run.IWORK(iw::NSENSEVAL), sens.run.IWORK(iw::NSTEPS)) << c.name;
    EXPECT_LE(sens.sensitivityError(), 50.0 * c.rtol) << c.name;
  }
}

// Out of the error test a sensitivity may move much faster than the steps
// the state needs: the step's kept matrix then does not bring its
// corrections down within the corrector's iterations, and the
// sensitivities go on with a matrix of their own. The state's matrix, steps
// and counters stay those of the integration without sensitivities; such
// sensitivities are as inaccurate as their uncontrolled steps make them,
// while in the error test they are right.
TEST(Sensitivities, TheirOwnMatrixLeavesTheStatesStepsAlone) {
  const Problem P = slowState();
  Integrated plain(P, sensmethod::CALLERS_RESIDUAL, false, 1e-6);
  Integrated out(P, sensmethod::CALLERS_RESIDUAL, true, 1e-6);
  Integrated in(P, sensmethod::CALLERS_RESIDUAL, true, 1e-6);
  out.run.INFO(info::SENS_NORMS) = 1;
  // Steps bounded, so that the step's matrix is kept across changes of order.
  for (Integrated* r : {&plain, &out, &in}) {
    r->run.INFO(info::USE_HMAX) = 1;
    r->run.RWORK(rw::HMAX) = 0.2;
  }
  double worstOut = 0.0, worstIn = 0.0;
  for (int k = 1; k <= 10; ++k) {
    for (Integrated* r : {&plain, &out, &in}) ASSERT_EQ(r->call(1.0 * k), idid::TOUT_REACHED);
    for (int i = 0; i < P.ny; ++i) ASSERT_EQ(out.run.y[i], plain.run.y[i]);
    worstOut = std::max(worstOut, out.sensitivityError());
    worstIn = std::max(worstIn, in.sensitivityError());
  }
  for (int slot : {iw::NSTEPS, iw::NRESEVAL, iw::NMATEVAL, iw::NCONVFAIL, iw::NNEWTON}) {
    EXPECT_EQ(out.run.IWORK(slot), plain.run.IWORK(slot)) << "IWORK(" << slot << ")";
  }
  // Residual evaluations beyond the SENRES calls: NY + 1 for the initial
  // values' matrix, as many again for each matrix of their own.
  EXPECT_GE(out.run.IWORK(iw::NSENSEVAL) - out.cb.senresCalls, 2 * (P.ny + 1));
  EXPECT_GT(worstOut, 1e-3);
  EXPECT_LE(worstIn, 20e-6);
}

// In the error test (INFO(23) = 0, the default) the sensitivities' local
// errors are controlled too: the steps are those the harder of state and
// sensitivities needs, never fewer than the state's alone, and the
// sensitivities are at least as accurate.
TEST(Sensitivities, InTheErrorTestTheyAreControlledToo) {
  for (Problem (*problem)() : {chain, algebraic}) {
    const Problem P = problem();
    Integrated in(P, sensmethod::CALLERS_RESIDUAL, true, 1e-7);
    Integrated out(P, sensmethod::CALLERS_RESIDUAL, true, 1e-7);
    out.run.INFO(info::SENS_NORMS) = 1;
    double worstIn = 0.0, worstOut = 0.0;
    for (int k = 1; k <= 20; ++k) {
      ASSERT_EQ(in.call(0.25 * k), idid::TOUT_REACHED);
      ASSERT_EQ(out.call(0.25 * k), idid::TOUT_REACHED);
      worstIn = std::max(worstIn, in.sensitivityError());
      worstOut = std::max(worstOut, out.sensitivityError());
    }
    EXPECT_GE(in.run.IWORK(iw::NSTEPS), out.run.IWORK(iw::NSTEPS));
    EXPECT_LE(worstIn, worstOut * 1.01);
    EXPECT_LE(worstIn, 20e-7);
  }
}

// INFO(11) = 2: the state from its derivative, and each s_j from the given
// s_j' (here the exact values at t = 0), with a return after them
// (INFO(14) = 1).
TEST(Sensitivities, InitialValuesFromTheDerivatives) {
  const Problem P = algebraic();
  Integrated s(P, sensmethod::CALLERS_RESIDUAL, true, 1e-8);
  s.run.INFO(info::INITIAL_VALUES) = 2;
  s.run.INFO(info::STOP_AFTER_IC) = 1;
  // y' = (-(a-b), -b(a-b)) y1 at y1 = 1; s_a' = (-1, -b), s_b' = (1, b - (a-b)).
  s.run.yp = {-1.5, -0.75, -1.0, -0.5, 1.0, -1.0};
  s.run.y = {0.7, 0.2, 0.3, -0.1, 0.4, 0.2};  // guesses
  ASSERT_EQ(s.call(1.0), idid::INITIAL_VALUES_DONE);
  const std::vector<double> expected = {1.0, 0.5, 0.0, 0.0, 0.0, 1.0};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(s.run.y[i], expected[i], 1e-9) << i;
}

// A method whose routine or parameter array the problem lacks, a method
// this integrator does not have, and a NEQ that is not NY*(NP+1) are refused
// before anything is computed.
TEST(Sensitivities, RefusedWithoutWhatTheMethodNeeds) {
  using Lines = std::vector<std::string>;
  auto extension = [](int k, int v) {
    return Lines{msgLine("DAEINT--  INFO(I1) (=I2) SELECTS AN EXTENSION THAT IS NOT AVAILABLE"),
                 intLine(k, v)};
  };
  struct Case {
    const char* name;
    int method;
    std::function<void(Integrated&)> spoil;
    Lines lines;
  };
  const Case cases[] = {
      {"differences without parameters", sensmethod::DIFFERENCES,
       [](Integrated& s) { s.run.problem.p = nullptr; }, extension(20, 0)},
      {"no DFDP", sensmethod::CALLERS_DFDP,
       [](Integrated& s) { s.run.problem.dfdp = nullptr; }, extension(20, 1)},
      {"no SENRES", sensmethod::CALLERS_RESIDUAL,
       [](Integrated& s) { s.run.problem.residual = nullptr; }, extension(20, 2)},
      {"method 3", 3, [](Integrated&) {}, extension(20, 3)},
      {"NEQ not NY*(NP+1)", sensmethod::CALLERS_RESIDUAL,
       [](Integrated& s) { s.run.neq -= 1; },
       {msgLine("DAEINT-- NEQ MUST EQUAL #OF STATE VAR.*(#OF SENS.VAR.+1)")}},
  };
  for (const Case& c : cases) {
    const Problem P = algebraic();
    Integrated s(P, c.method, true, 1e-6);
    c.spoil(s);
    const std::vector<double> before = s.run.y;
    EXPECT_EQ(captureLines([&] { s.call(1.0); }), c.lines) << c.name;
    EXPECT_EQ(s.run.idid, idid::ILLEGAL_INPUT) << c.name;
    EXPECT_EQ(s.run.y, before) << c.name;
  }
}

// The work lengths of the header's example: the cell's seven equations
// with five sensitivities, one root function, INFO(2) = INFO(8) =
// INFO(11) = 1.
TEST(Sensitivities, WorkLengthsOfTheHeadersExample) {
  SensRun run(7, 5, 1);
  run.INFO(info::USE_H0) = 1;
  run.INFO(info::INITIAL_VALUES) = 1;
  run.INFO(info::SENS_METHOD) = sensmethod::CALLERS_RESIDUAL;
  run.rwork.assign(601, 0.0);
  run.iwork.assign(61, 0);
  for (int i = 1; i <= 7; ++i) run.IWORK(iw::FIXED + i) = i < 7 ? 1 : -1;
  run.problem.residual = [](double, const double*, const double*, int, const double*,
                            const double*, double*, int&, double*, int*, void*) {};
  auto res = [](double, double*, double*, double, double*, int&, double*, int*, void*) {};
  auto rt = [](int, double, double*, double*, int, double*, double*, int*, void*) {};
  EXPECT_EQ(captureLines([&] { run.call(res, 1.0, rt); }),
            (std::vector<std::string>{
                msgLine("DAEINT--  RWORK LENGTH NEEDED, LENRW (=I1), EXCEEDS LRW (=I2)"),
                intLine(602, 601)}));
  EXPECT_EQ(run.IWORK(iw::LENRW), 602);
  EXPECT_EQ(run.IWORK(iw::LENIW), 61);
  EXPECT_EQ(run.IWORK(iw::LENPD), 49);
  EXPECT_EQ(run.IWORK(iw::NSTATE), 7);
}

}  // namespace
}  // namespace vrfb::dae::testing
