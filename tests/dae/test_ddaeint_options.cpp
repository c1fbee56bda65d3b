// Options and root functions of DDAEINT on problems with known solutions:
// several root functions with close, equal, touching and TOUT-aligned roots
// in both directions of time; the stop after the initial values and its
// continuation; algebraic components out of the error test; the caller's
// initial-value controls; non-negativity; the residual count of a dense
// difference matrix; and messages on standard output only.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dae/slots.h"
#include "test_ddaeint_support.h"

namespace vrfb::dae::testing {
namespace {

// y' = 1 from y(0) = 0 (or y' = -1 backwards from 0): y = |t| along the run.
void ramp(double, double*, double* yp, double, double* d, int&, double*, int*, void*) {
  d[0] = yp[0] - 1.0;
}

struct RootReturn {
  int idid;
  double t;
  std::vector<int> jroot;
};

// Every return of a run towards tend with three root functions of t.
template <class Rt>
std::vector<RootReturn> rootReturns(Rt&& rt, double tend, double h0 = 0.0) {
  Integration run(1, 3);
  run.yp[0] = 1.0;
  run.rtol[0] = run.atol[0] = 1e-8;
  if (h0 != 0.0) {
    run.INFO(info::USE_H0) = 1;
    run.RWORK(rw::H) = h0;
  }
  std::vector<RootReturn> out;
  do {
    run.call(ramp, tend, rt);
    out.push_back({run.idid, run.t, run.idid == 5 ? run.jroot : std::vector<int>{0, 0, 0}});
    if (run.idid == 5) {
      EXPECT_EQ(run.RWORK(rw::TROOT0), run.t);
      EXPECT_NEAR(run.y[0], run.t, 1e-12);
    }
  } while (run.idid == 5 && out.size() < 10);
  return out;
}

void expectReturns(const std::vector<RootReturn>& got, const std::vector<RootReturn>& want,
                   double tol, const std::string& name) {
  ASSERT_EQ(got.size(), want.size()) << name;
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].idid, want[k].idid) << name << " return " << k;
    EXPECT_NEAR(got[k].t, want[k].t, tol) << name << " return " << k;
    EXPECT_EQ(got[k].jroot, want[k].jroot) << name << " return " << k;
  }
}

TEST(DdaeintRoots, SeveralFunctionsInOneIntegration) {
  // Two roots a micro-unit apart inside one step are reported one after the
  // other, the earlier first; the third function never vanishes.
  auto close = [](int, double t, double*, double*, int, double* r, double*, int*, void*) {
    r[0] = t - (1.0 + 1e-6);
    r[1] = 1.0 - t;
    r[2] = 5.0 + t;
  };
  expectReturns(rootReturns(close, 2.0),
                {{5, 1.0, {0, 1, 0}}, {5, 1.0 + 1e-6, {1, 0, 0}}, {3, 2.0, {0, 0, 0}}}, 1e-13,
                "close roots");
  // Two functions with the same root are reported together.
  auto equal = [](int, double t, double*, double*, int, double* r, double*, int*, void*) {
    r[0] = 3.0 - t;
    r[1] = 2.0 * (t - 0.7);
    r[2] = t - 0.7;
  };
  expectReturns(rootReturns(equal, 2.0), {{5, 0.7, {0, 1, 1}}, {3, 2.0, {0, 0, 0}}}, 1e-13,
                "equal roots");
  // A function that touches zero without changing sign is no root; neither
  // is one that crosses and crosses back within one step.
  auto touching = [](int, double t, double*, double*, int, double* r, double*, int*, void*) {
    r[0] = (t - 0.7) * (t - 0.7);
    r[1] = -(t - 1.3) * (t - 1.3);
    r[2] = (t - 1.5) * (t - 1.5000001);
  };
  expectReturns(rootReturns(touching, 2.0), {{3, 2.0, {0, 0, 0}}}, 0.0, "touching zero");
}

// A root exactly at TOUT is reported as a root there (IDID = 5, T = TOUT);
// the output time has then been reached, so the next call needs a new TOUT.
TEST(DdaeintRoots, RootExactlyAtTout) {
  Integration run(1, 1);
  run.yp[0] = 1.0;
  auto rt = [](int, double t, double*, double*, int, double* r, double*, int*, void*) {
    r[0] = t - 0.75;
  };
  ASSERT_EQ(run.call(ramp, 0.75, rt), 5);
  EXPECT_EQ(run.t, 0.75);
  EXPECT_EQ(run.jroot[0], 1);
  const auto lines = captureLines([&] { run.call(ramp, 0.75, rt); });
  EXPECT_EQ(run.idid, -33);
  EXPECT_EQ(lines, (std::vector<std::string>{msgLine("DAEINT--  TOUT (=R1) IS EQUAL TO T (=R2)"),
                                             realLine(0.75, 0.75)}));
  // A fresh run that moves TOUT on instead finds nothing more.
  Integration next(1, 1);
  next.yp[0] = 1.0;
  ASSERT_EQ(next.call(ramp, 0.75, rt), 5);
  ASSERT_EQ(next.call(ramp, 1.5, rt), 3);
  EXPECT_EQ(next.t, 1.5);
  EXPECT_NEAR(next.y[0], 1.5, 1e-12);
}

// Backwards in time the search runs from the right: the first root met
// is the larger time.
TEST(DdaeintRoots, BackwardsIntegration) {
  Integration run(1, 2);
  run.yp[0] = 1.0;
  auto rt = [](int, double t, double* y, double*, int, double* r, double*, int*, void*) {
    r[0] = y[0] + 1.25;  // y = t: zero at t = -1.25
    r[1] = t + 0.5;
  };
  std::vector<double> roots;
  while (run.call(ramp, -2.0, rt) == 5) roots.push_back(run.t);
  ASSERT_EQ(run.idid, 3);
  EXPECT_EQ(run.t, -2.0);
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_NEAR(roots[0], -0.5, 1e-13);
  EXPECT_NEAR(roots[1], -1.25, 1e-12);
  // Each returned point lies on the far side of its root (sign changed).
  EXPECT_LE(roots[0], -0.5);
  EXPECT_LE(roots[1] + 1.25, 1e-12);
  EXPECT_NEAR(run.y[0], -2.0, 1e-12);
}

// y1' = -y1 + y2, 0 = y2 - sin t, started from an inconsistent y2.
void forced(double t, double* y, double* yp, double, double* d, int&, double*, int*, void*) {
  d[0] = yp[0] + y[0] - y[1];
  d[1] = y[1] - std::sin(t);
}

Integration forcedStart() {
  Integration run(2);
  run.t = 0.5;
  run.y = {1.0, 3.0};
  run.rtol.assign(2, 1e-7);
  run.atol.assign(2, 1e-7);
  run.INFO(info::INITIAL_VALUES) = 1;
  run.IWORK(iw::FIXED + 1) = 1;
  run.IWORK(iw::FIXED + 2) = -1;
  return run;
}

// INFO(14) = 1 stops after the initial values (IDID = 4, INFO(1) still 0);
// a caller that then turns both options off continues exactly as a run that
// never stopped.
TEST(DdaeintOptions, StopAfterInitialValuesThenContinue) {
  for (int use_h0 : {0, 1}) {
    Integration straight = forcedStart();
    straight.INFO(info::USE_H0) = use_h0;
    straight.RWORK(rw::H) = 0.01;
    Integration stopped = straight;
    stopped.INFO(info::STOP_AFTER_IC) = 1;
    ASSERT_EQ(stopped.call(forced, 3.0), 4);
    EXPECT_EQ(stopped.INFO(info::CALL), 0);
    EXPECT_EQ(stopped.t, 0.5);
    EXPECT_EQ(stopped.y[0], 1.0);
    EXPECT_NEAR(stopped.y[1], std::sin(0.5), 1e-9);
    EXPECT_NEAR(stopped.yp[0], std::sin(0.5) - 1.0, 1e-9);
    EXPECT_EQ(stopped.IWORK(iw::NSTEPS), 0);
    // The stop returns the same values again while it is asked for.
    Integration again = stopped;
    ASSERT_EQ(again.call(forced, 3.0), 4);
    EXPECT_NEAR(again.y[1], stopped.y[1], 1e-12);

    stopped.INFO(info::STOP_AFTER_IC) = 0;
    stopped.INFO(info::INITIAL_VALUES) = 0;
    for (double tout : {1.0, 2.0, 3.0}) {
      ASSERT_EQ(straight.call(forced, tout), 3);
      ASSERT_EQ(stopped.call(forced, tout), 3);
      EXPECT_EQ(stopped.y, straight.y) << "H0 given " << use_h0 << " TOUT " << tout;
      EXPECT_EQ(stopped.IWORK(iw::NSTEPS), straight.IWORK(iw::NSTEPS));
    }
    const double y1 = std::exp(0.5 - 3.0) * (1.0 - 0.5 * (std::sin(0.5) - std::cos(0.5))) +
                      0.5 * (std::sin(3.0) - std::cos(3.0));
    EXPECT_NEAR(straight.y[0], y1, 1e-5);
  }
}

// Every largest order 1 to 5 with work arrays of exactly the lengths the
// formulas give (initial values and a root function included, so every
// block is present): the orders used stay within MAXORD and reach it, and
// the solution is right.
TEST(DdaeintOptions, EachMaxordInArraysOfTheExactLength) {
  for (int maxord = 1; maxord <= 5; ++maxord) {
    const int neq = 2;
    const int kphi = std::max(maxord + 1, 4);
    const int lenrw = 60 + 3 * neq + kphi * neq + 3 * 1 + neq * neq;
    const int leniw = 40 + neq + neq;
    Integration run(neq, 1, lenrw, leniw);
    run.t = 0.5;
    run.y = {1.0, 3.0};
    run.rtol.assign(2, 1e-7);
    run.atol.assign(2, 1e-7);
    run.INFO(info::INITIAL_VALUES) = 1;
    run.IWORK(iw::FIXED + 1) = 1;
    run.IWORK(iw::FIXED + 2) = -1;
    run.INFO(info::USE_MAXORD) = 1;
    run.IWORK(iw::MAXORD) = maxord;
    run.INFO(info::EVERY_STEP) = 1;
    auto rt = [](int, double t, double*, double*, int, double* r, double*, int*, void*) {
      r[0] = t - 2.5;
    };
    int highest = 0;
    std::vector<int> idids;
    while (run.call(forced, 4.0, rt) == 1 || run.idid == 5) {
      highest = std::max(highest, run.IWORK(iw::ORDERPREV));
      if (run.idid == 5) idids.push_back(5);
    }
    ASSERT_EQ(run.idid, 3) << "MAXORD " << maxord;
    EXPECT_EQ(run.IWORK(iw::LENRW), lenrw);
    EXPECT_EQ(run.IWORK(iw::LENIW), leniw);
    EXPECT_EQ(idids.size(), 1u) << "MAXORD " << maxord;
    EXPECT_EQ(highest, maxord);
    const double y1 = std::exp(0.5 - 4.0) * (1.0 - 0.5 * (std::sin(0.5) - std::cos(0.5))) +
                      0.5 * (std::sin(4.0) - std::cos(4.0));
    EXPECT_NEAR(run.y[0], y1, maxord == 1 ? 1e-4 : 2e-5) << "MAXORD " << maxord;
  }
}

// After IDID = -2 the enlarged tolerances stay, and a caller that sets
// INFO(1) = 1 continues with them; here the tolerances are found too small
// before the first step, so the continuation call takes the first step of
// the integration (order 1 from the initial history), and a junk order
// left in the caller's array is not used.
TEST(DdaeintOptions, ContinuationAfterEnlargedTolerances) {
  Integration run(1);
  run.IWORK(iw::ORDER) = 77;
  run.y[0] = 1.0;
  run.yp[0] = -1.0;
  run.rtol[0] = 1e-17;
  run.atol[0] = 1e-17;
  auto decay = [](double, double* y, double* yp, double, double* d, int&, double*, int*,
                  void*) { d[0] = yp[0] + y[0]; };
  captureLines([&] { run.call(decay, 1.0); });
  ASSERT_EQ(run.idid, -2);
  EXPECT_EQ(run.t, 0.0);
  const double rtol = run.rtol[0];
  EXPECT_GT(rtol, 1e-17);
  run.INFO(info::CALL) = 1;
  ASSERT_EQ(run.call(decay, 1.0), 3);
  EXPECT_EQ(run.rtol[0], rtol);
  EXPECT_TRUE(relClose(run.y[0], std::exp(-1.0), 1e-9));
  EXPECT_EQ(run.INFO(info::CALL), 1);

  // Enlarged after steps were taken: the integration goes on from TCUR.
  Integration late(1);
  late.y[0] = 1.0;
  late.yp[0] = -1.0;
  late.rtol[0] = 0.0;
  late.atol[0] = 1e-6;
  ASSERT_EQ(late.call(decay, 1.0), 3);
  late.rtol[0] = 0.0;
  late.atol[0] = 1e-17;
  captureLines([&] { late.call(decay, 2.0); });
  ASSERT_EQ(late.idid, -2);
  const int steps = late.IWORK(iw::NSTEPS);
  late.INFO(info::CALL) = 1;
  ASSERT_EQ(late.call(decay, 2.0), 3);
  EXPECT_GT(late.IWORK(iw::NSTEPS), steps);
  EXPECT_TRUE(relClose(late.y[0], std::exp(-2.0), 1e-4));
}

// INFO(16) = 1: a very tight tolerance on the algebraic component no longer
// drives the step size; the differential component stays as accurate.
TEST(DdaeintOptions, AlgebraicComponentsOutOfTheErrorTest) {
  auto integrate = [](int exclude) {
    Integration run(2);
    run.y = {1.0, 0.0};
    run.yp = {-1.0, 1.0};
    run.INFO(info::TOL_VECTORS) = 1;
    run.rtol = {1e-5, 1e-11};
    run.atol = {1e-7, 1e-11};
    run.INFO(info::EXCLUDE_ALGEBRAIC) = exclude;
    run.IWORK(iw::FIXED + 1) = 1;
    run.IWORK(iw::FIXED + 2) = -1;
    EXPECT_EQ(run.call(forced, 5.0), 3);
    const double y1 = 1.5 * std::exp(-5.0) + 0.5 * (std::sin(5.0) - std::cos(5.0));
    EXPECT_NEAR(run.y[0], y1, 1e-4);
    EXPECT_NEAR(run.y[1], std::sin(5.0), 1e-4);
    return run.IWORK(iw::NSTEPS);
  };
  const int with_all = integrate(0);
  const int without_algebraic = integrate(1);
  EXPECT_LT(2 * without_algebraic, with_all);
}

// INFO(17) = 1: the caller's controls of the initial-value computation are
// used as given (not replaced by the defaults). y^2 = 4 from y = 0.1: the
// first Newton step overshoots to about 20, from where the iteration on that
// matrix diverges unless the line search damps it; one iteration of one
// attempt cannot get there either.
TEST(DdaeintOptions, CallersInitialValueControls) {
  auto square = [](double, double* y, double* yp, double, double* d, int&, double*, int*,
                   void*) {
    d[0] = yp[0] - y[1];
    d[1] = y[1] * y[1] - 4.0;
  };
  struct Case {
    const char* name;
    int mxnit, mxnj, mxnh, lsoff;
    double epinit;
    int idid;
  };
  const Case cases[] = {
      {"defaults given explicitly", 5, 6, 5, 0, 0.01, 4},
      {"one iteration, one matrix, one attempt", 1, 1, 1, 0, 0.01, -12},
      {"no line search", 5, 6, 5, 1, 0.01, -12},
  };
  for (const Case& c : cases) {
    Integration run(2);
    run.y = {0.0, 0.1};
    run.INFO(info::INITIAL_VALUES) = 1;
    run.INFO(info::STOP_AFTER_IC) = 1;
    run.INFO(info::IC_CONTROLS) = 1;
    run.IWORK(iw::FIXED + 1) = 1;
    run.IWORK(iw::FIXED + 2) = -1;
    run.IWORK(iw::MXNIT) = c.mxnit;
    run.IWORK(iw::MXNJ) = c.mxnj;
    run.IWORK(iw::MXNH) = c.mxnh;
    run.IWORK(iw::LSOFF) = c.lsoff;
    run.RWORK(rw::STPTOL) = 1e-10;
    run.RWORK(rw::EPINIT) = c.epinit;
    captureLines([&] { run.call(square, 1.0); });
    EXPECT_EQ(run.idid, c.idid) << c.name;
    EXPECT_EQ(run.IWORK(iw::MXNIT), c.mxnit) << c.name;
    EXPECT_EQ(run.IWORK(iw::MXNH), c.mxnh) << c.name;
    EXPECT_EQ(run.RWORK(rw::STPTOL), 1e-10) << c.name;
    EXPECT_EQ(run.RWORK(rw::EPINIT), c.epinit) << c.name;
    if (c.idid == 4) {
      EXPECT_NEAR(run.y[1], 2.0, 1e-6) << c.name;
      EXPECT_NEAR(run.yp[0], 2.0, 1e-6) << c.name;
    }
    if (c.mxnh == 1 && c.idid < 0) {
      EXPECT_EQ(run.IWORK(iw::NCONVFAIL), 1) << c.name;
    }
  }
}

// INFO(10) = 2: fast decay to 0 at a loose absolute tolerance; without the
// option the solution may undershoot zero, with it the negative part stays
// within the corrector's bound, and the run completes either way.
TEST(DdaeintOptions, NonNegativity) {
  auto decay = [](double, double* y, double* yp, double, double* d, int&, double*, int*,
                  void*) {
    d[0] = yp[0] + 50.0 * y[0];
    d[1] = yp[1] + 50.0 * y[0] * y[1] / (1e-3 + y[1]);
  };
  for (int nonneg : {0, 2}) {
    Integration run(2);
    run.y = {1.0, 1.0};
    run.yp = {-50.0, -50.0 / 1.001};
    run.rtol[0] = 1e-3;
    run.atol[0] = 1e-4;
    run.INFO(info::CONSTRAINTS) = nonneg;
    run.INFO(info::EVERY_STEP) = 1;
    double lowest = 0.0;
    while (run.call(decay, 10.0) == 1) {
      lowest = std::min({lowest, run.y[0], run.y[1]});
    }
    ASSERT_EQ(run.idid, 3) << "INFO(10) = " << nonneg;
    if (nonneg == 2) {
      // The corrector rejects a negative part above EPCON in the weighted
      // norm: each component below zero by at most about 0.33*sqrt(2)*ATOL.
      EXPECT_GE(lowest, -0.33 * std::sqrt(2.0) * 1e-4) << "INFO(10) = " << nonneg;
    }
    EXPECT_NEAR(run.y[0], 0.0, 1e-3);
  }
}

// Without initial values and with a dense difference matrix every residual
// evaluation is either one of the corrector's or one column of a matrix.
TEST(DdaeintOptions, ResidualCountOfTheDenseDifferenceMatrix) {
  Integration run(3);
  run.y = {1.0, 0.0, 1.0};
  run.yp = {0.0, -1.0, -1.0};
  auto osc = [](double, double* y, double* yp, double, double* d, int&, double*, int*, void*) {
    d[0] = yp[0] - y[1];
    d[1] = yp[1] + y[0];
    d[2] = y[2] - y[0] - y[1];
  };
  for (double tout : {2.0, 6.0, 20.0}) ASSERT_EQ(run.call(osc, tout), 3);
  EXPECT_NEAR(run.y[0], std::cos(20.0), 1e-3);
  const int nres = run.IWORK(iw::NRESEVAL);
  EXPECT_EQ(nres, run.IWORK(iw::NNEWTON) + 3 * run.IWORK(iw::NMATEVAL));
  EXPECT_GE(run.IWORK(iw::NNEWTON), run.IWORK(iw::NSTEPS));
  EXPECT_LE(run.IWORK(iw::NMATEVAL), run.IWORK(iw::NSTEPS));
  EXPECT_EQ(run.IWORK(iw::NROOTEVAL), 0);
}

// Every report is written to standard output; nothing goes to the error
// stream.
TEST(DdaeintOptions, ReportsGoToStandardOutputOnly) {
  Integration run(1);
  run.rtol[0] = run.atol[0] = 0.0;
  std::string err;
  const auto lines = captureLines([&] {
    ::testing::internal::CaptureStderr();
    run.call(ramp, 1.0);
    run.call(ramp, 1.0);
    err = ::testing::internal::GetCapturedStderr();
  });
  EXPECT_EQ(run.idid, -33);
  EXPECT_TRUE(err.empty()) << err;
  EXPECT_EQ(lines, (std::vector<std::string>{
                       msgLine("DAEINT--  ALL ELEMENTS OF RTOL AND ATOL ARE ZERO"),
                       msgLine("DAEINT--  THE LAST STEP TERMINATED WITH A NEGATIVE"),
                       msgLine("DAEINT--  VALUE (=I1) OF IDID AND NO APPROPRIATE"), intLine(-33),
                       msgLine("DAEINT--  ACTION WAS TAKEN. RUN TERMINATED")}));
}

}  // namespace
}  // namespace vrfb::dae::testing
