// Run control of DDAEINT: TSTOP, intermediate output, the first step size,
// the step limit and the call after an unanswered error, error returns with
// their reports, and two integrations running in two threads.
#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "dae/slots.h"
#include "test_ddaeint_support.h"

namespace vrfb::dae::testing {
namespace {

// y' = cos t, y = sin t. Records the latest time RES was evaluated at.
struct Sine {
  double* latest;
  void operator()(double t, double*, double* yp, double, double* delta, int&, double*, int*,
                  void*) const {
    *latest = std::max(*latest, t);
    delta[0] = yp[0] - std::cos(t);
  }
};

Integration sineRun() {
  Integration run(1);
  run.yp[0] = 1.0;
  return run;
}

TEST(DdaeintControl, TstopIsNeverPassed) {
  Integration run = sineRun();
  double latest = 0.0;
  const Sine res{&latest};
  run.INFO(info::USE_TSTOP) = 1;
  run.RWORK(rw::TSTOP) = 1.3;
  ASSERT_EQ(run.call(res, 0.5), 3);
  EXPECT_EQ(run.t, 0.5);
  ASSERT_EQ(run.call(res, 1.3), 2);
  EXPECT_EQ(run.t, 1.3);
  EXPECT_LE(latest, 1.3);
  EXPECT_NEAR(run.y[0], std::sin(1.3), 1e-5);
}

TEST(DdaeintControl, IntermediateOutputReturnsAfterEveryStep) {
  Integration run = sineRun();
  double latest = 0.0;
  const Sine res{&latest};
  run.INFO(info::EVERY_STEP) = 1;
  double last = 0.0;
  int steps = 0;
  while (run.call(res, 2.0) == 1) {
    ++steps;
    EXPECT_GT(run.t, last);
    EXPECT_EQ(run.t, run.RWORK(rw::TCUR));
    EXPECT_EQ(run.IWORK(iw::NSTEPS), steps);
    EXPECT_NEAR(run.y[0], std::sin(run.t), 1e-5);
    last = run.t;
  }
  ASSERT_EQ(run.idid, 3);
  EXPECT_EQ(run.t, 2.0);
  EXPECT_EQ(run.IWORK(iw::NSTEPS), steps + 1);
  // The step that passed TOUT is handed out by the next call without a step.
  const double tcur = run.RWORK(rw::TCUR);
  ASSERT_GT(tcur, 2.0);
  ASSERT_EQ(run.call(res, 3.0), 1);
  EXPECT_EQ(run.t, tcur);
  EXPECT_EQ(run.IWORK(iw::NSTEPS), steps + 1);
}

// A step landing exactly on TOUT: without TSTOP the call returns at once,
// with TSTOP only after the integration has passed TOUT. On y' = 0 every
// error estimate is 0, so the steps from H0 = 0.25 end at 0.25, 0.75, 1.75.
TEST(DdaeintControl, StepEndingExactlyAtTout) {
  struct Case {
    int use_tstop;
    double tcur;
    int steps;
  };
  const Case cases[] = {{0, 0.75, 2}, {1, 1.75, 3}};
  for (const Case& c : cases) {
    Integration run(1);
    run.y[0] = 2.0;
    run.INFO(info::USE_H0) = 1;
    run.RWORK(rw::H) = 0.25;
    run.INFO(info::USE_TSTOP) = c.use_tstop;
    run.RWORK(rw::TSTOP) = 10.0;
    auto still = [](double, double*, double* yp, double, double* d, int&, double*, int*,
                    void*) { d[0] = yp[0]; };
    ASSERT_EQ(run.call(still, 0.75), 3);
    EXPECT_EQ(run.t, 0.75);
    EXPECT_EQ(run.RWORK(rw::TCUR), c.tcur) << "TSTOP " << c.use_tstop;
    EXPECT_EQ(run.IWORK(iw::NSTEPS), c.steps) << "TSTOP " << c.use_tstop;
    EXPECT_EQ(run.y[0], 2.0);
  }
}

// TSTOP in every output mode, on y' = 0 from H0 = 0.25 (steps end at 0.25,
// 0.75 and, unclamped, 1.75). With TSTOP = 1 the third step is clamped to end
// on TSTOP: towards TOUT = 0.9 it passes TOUT, and the next call, towards
// TSTOP itself, hands out the output it already has; towards TOUT = TSTOP the
// step ending there returns IDID = 2.
TEST(DdaeintControl, TstopInEveryOutputMode) {
  struct Return {
    int idid;
    double t;
    bool operator==(const Return&) const = default;
  };
  struct Case {
    int every_step;  // INFO(3)
    int use_tstop;   // INFO(4)
    std::vector<double> touts;
    std::vector<Return> returns;  // every return, IDID = 1 included
    double tcur;
  };
  const std::vector<Case> cases = {
      {0, 0, {0.9, 1.0}, {{3, 0.9}, {3, 1.0}}, 1.75},
      {1, 0, {0.9, 1.0}, {{1, 0.25}, {1, 0.75}, {3, 0.9}, {3, 1.0}}, 1.75},
      {0, 1, {0.9, 1.0}, {{3, 0.9}, {3, 1.0}}, 1.0},
      {1, 1, {0.9, 1.0}, {{1, 0.25}, {1, 0.75}, {3, 0.9}, {3, 1.0}}, 1.0},
      {0, 0, {1.0}, {{3, 1.0}}, 1.75},
      {1, 0, {1.0}, {{1, 0.25}, {1, 0.75}, {3, 1.0}}, 1.75},
      {0, 1, {1.0}, {{2, 1.0}}, 1.0},
      {1, 1, {1.0}, {{1, 0.25}, {1, 0.75}, {2, 1.0}}, 1.0},
  };
  for (const Case& c : cases) {
    Integration run(1);
    run.y[0] = 2.0;
    run.INFO(info::USE_H0) = 1;
    run.RWORK(rw::H) = 0.25;
    run.INFO(info::EVERY_STEP) = c.every_step;
    run.INFO(info::USE_TSTOP) = c.use_tstop;
    run.RWORK(rw::TSTOP) = 1.0;
    auto still = [](double, double*, double* yp, double, double* d, int&, double*, int*,
                    void*) { d[0] = yp[0]; };
    std::vector<Return> returns;
    for (double tout : c.touts) {
      do {
        returns.push_back({run.call(still, tout), run.t});
      } while (run.idid == 1);
    }
    const std::string name =
        "INFO(3) = " + std::to_string(c.every_step) + ", INFO(4) = " + std::to_string(c.use_tstop) +
        ", last TOUT " + std::to_string(c.touts.back());
    EXPECT_TRUE(returns == c.returns) << name;
    EXPECT_EQ(run.RWORK(rw::TCUR), c.tcur) << name;
    EXPECT_EQ(run.IWORK(iw::NSTEPS), 3) << name;
    EXPECT_EQ(run.y[0], 2.0) << name;
  }
}

// A continuation call checks TSTOP against the time reached, TCUR = 0.75,
// which lies past the T = 0.5 of the last return; a TSTOP within rounding of
// TCUR counts as reached.
TEST(DdaeintControl, ContinuationChecksOfTstop) {
  struct Case {
    const char* name;
    double tstop;
    double tout;
    int idid;
    std::vector<std::string> lines;
  };
  const double justBehind = 0.75 - 1e-14;
  const std::vector<Case> cases = {
      {"TSTOP moved behind TCUR", 0.6, 0.7, -33,
       {msgLine("DAEINT--  INFO(4)=1 AND TSTOP (=R1) BEHIND T (=R2)"), realLine(0.6, 0.75)}},
      {"TOUT beyond TSTOP", 10.0, 11.0, -33,
       {msgLine("DAEINT--  INFO(4) = 1 AND TSTOP (=R1) BEHIND TOUT (=R2)"),
        realLine(10.0, 11.0)}},
      {"TSTOP within rounding behind TCUR", justBehind, justBehind, 3, {}},
  };
  for (const Case& c : cases) {
    Integration run(1);
    run.y[0] = 2.0;
    run.INFO(info::USE_H0) = 1;
    run.RWORK(rw::H) = 0.25;
    run.INFO(info::USE_TSTOP) = 1;
    run.RWORK(rw::TSTOP) = 10.0;
    auto still = [](double, double*, double* yp, double, double* d, int&, double*, int*,
                    void*) { d[0] = yp[0]; };
    ASSERT_EQ(run.call(still, 0.5), 3);
    ASSERT_EQ(run.RWORK(rw::TCUR), 0.75);
    run.RWORK(rw::TSTOP) = c.tstop;
    const auto lines = captureLines([&] { run.call(still, c.tout); });
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(run.idid, c.idid) << c.name;
    EXPECT_EQ(run.INFO(info::CALL), c.idid < 0 ? -1 : 1) << c.name;
    EXPECT_EQ(run.t, c.idid < 0 ? 0.5 : c.tout) << c.name;
    EXPECT_EQ(run.IWORK(iw::NSTEPS), 2) << c.name;
  }
}

// A first call starts every counter from 0, whatever the arrays held.
TEST(DdaeintControl, FirstCallStartsTheCountersFromZero) {
  const int counters[] = {iw::NSTEPS,   iw::NRESEVAL, iw::NMATEVAL,  iw::NERRFAIL,
                          iw::NCONVFAIL, iw::NLINFAIL, iw::NNEWTON,   iw::NLINITER,
                          iw::NPSOLVE,  iw::NSENSEVAL, iw::KRYLOV_COUNTER, iw::NROOTEVAL};
  auto integrate = [](int junk) {
    Integration run(1, 1);
    run.yp[0] = 1.0;
    for (int k = 1; k <= iw::FIXED; ++k) {
      if (k != iw::ML && k != iw::MU && k != iw::MAXORD) run.IWORK(k) = junk;
    }
    double latest = 0.0;
    const Sine res{&latest};
    auto rt = [](int, double t, double*, double*, int, double* r, double*, int*, void*) {
      r[0] = t - 5.0;
    };
    EXPECT_EQ(run.call(res, 1.0, rt), 3);
    return run;
  };
  const Integration fresh = integrate(0);
  const Integration reused = integrate(1000);
  for (int k : counters) EXPECT_EQ(reused.iwork[k - 1], fresh.iwork[k - 1]) << "IWORK(" << k << ")";
  EXPECT_EQ(reused.y, fresh.y);
}

// The first step size, read back as the size of the first (accepted) step.
TEST(DdaeintControl, FirstStepSize) {
  struct Case {
    const char* name;
    double yp;  // the constant derivative of y' = yp
    double tout;
    int use_h0;
    double h0;
    int use_hmax;
    double hmax;
    int use_tstop;
    double tstop;
    double expected;
  };
  const Case cases[] = {
      {"a thousandth of the interval", 0.0, 2.0, 0, 0, 0, 0, 0, 0, 0.002},
      {"backwards", 0.0, -2.0, 0, 0, 0, 0, 0, 0, -0.002},
      {"limited by the derivative", 1.0, 2.0, 0, 0, 0, 0, 0, 0, 0.5 / 1e6},
      {"given H0", 1.0, 2.0, 1, 0.01, 0, 0, 0, 0, 0.01},
      {"bounded by HMAX", 0.0, 2.0, 0, 0, 1, 1e-4, 0, 0, 1e-4},
      {"clamped to TSTOP", 1.0, 0.004, 1, 0.01, 0, 0, 1, 0.005, 0.005},
  };
  for (const Case& c : cases) {
    Integration run(1);
    run.rtol[0] = run.atol[0] = 1e-6;
    run.yp[0] = c.yp;
    run.INFO(info::EVERY_STEP) = 1;
    run.INFO(info::USE_H0) = c.use_h0;
    run.RWORK(rw::H) = c.h0;
    run.INFO(info::USE_HMAX) = c.use_hmax;
    run.RWORK(rw::HMAX) = c.hmax;
    run.INFO(info::USE_TSTOP) = c.use_tstop;
    run.RWORK(rw::TSTOP) = c.tstop;
    const double slope = c.yp;
    auto res = [slope](double, double*, double* yp, double, double* d, int&, double*, int*,
                       void*) { d[0] = yp[0] - slope; };
    run.call(res, c.tout);
    EXPECT_GT(run.idid, 0) << c.name;
    EXPECT_EQ(run.IWORK(iw::NSTEPS), 1) << c.name;
    EXPECT_TRUE(relClose(run.RWORK(rw::HPREV), c.expected, 1e-15)) << c.name;
  }
}

// HMAX bounds the step size wherever one is formed: the first step size
// (handed back by a stop after the initial values), every step of one long
// call, and the step size a continuation call starts from, also when that
// call only hands out output left over from the last step. y' = -y/100 is
// so smooth that the step size would otherwise grow far beyond HMAX.
TEST(DdaeintControl, HmaxBoundsEveryStepSize) {
  constexpr double kHmax = 0.05;
  enum class Where { FirstStep, OneLongCall, LeftOverOutput };
  struct Case {
    const char* name;
    Where where;
  };
  const Case cases[] = {{"first step size, stop after the initial values", Where::FirstStep},
                        {"every step of one call to t = 10", Where::OneLongCall},
                        {"continuation with output left over", Where::LeftOverOutput}};
  auto res = [](double, double* y, double* yp, double, double* d, int&, double*, int*, void*) {
    d[0] = yp[0] + 0.01 * y[0];
  };
  // Within HMAX up to the rounding of the division that bounds it.
  auto withinHmax = [](double h) { return std::fabs(h) <= kHmax * (1.0 + 1e-15); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Integration run(1);
    run.y[0] = 1.0;
    run.yp[0] = -0.01;
    run.INFO(info::USE_HMAX) = 1;
    run.RWORK(rw::HMAX) = kHmax;
    switch (c.where) {
      case Where::FirstStep:
        run.INFO(info::USE_H0) = 1;
        run.RWORK(rw::H) = 0.5;
        run.INFO(info::INITIAL_VALUES) = 1;
        run.INFO(info::STOP_AFTER_IC) = 1;
        run.IWORK(iw::FIXED + 1) = 1;  // ID(1): differential
        ASSERT_EQ(run.call(res, 10.0), 4);
        EXPECT_TRUE(withinHmax(run.RWORK(rw::H))) << run.RWORK(rw::H);
        break;
      case Where::OneLongCall: {
        ASSERT_EQ(run.call(res, 10.0), 3);
        // The steps cover [0, TCUR]; their mean is no larger than the largest.
        const double mean = run.RWORK(rw::TCUR) / run.IWORK(iw::NSTEPS);
        EXPECT_TRUE(withinHmax(mean)) << mean;
        EXPECT_TRUE(relClose(run.y[0], std::exp(-0.1), 1e-5));
        break;
      }
      case Where::LeftOverOutput: {
        ASSERT_EQ(run.call(res, 1.02), 3);
        const double tcur = run.RWORK(rw::TCUR);
        const int steps = run.IWORK(iw::NSTEPS);
        // The last step grew the next step size past HMAX, and went past TOUT.
        ASSERT_GT(run.RWORK(rw::H), kHmax);
        ASSERT_GT(tcur, 1.02);
        ASSERT_EQ(run.call(res, 0.5 * (1.02 + tcur)), 3);
        EXPECT_EQ(run.IWORK(iw::NSTEPS), steps);  // no step taken
        EXPECT_TRUE(withinHmax(run.RWORK(rw::H))) << run.RWORK(rw::H);
        break;
      }
    }
  }
}

// Options that bound every step: the largest order, the largest step size,
// and the matrix re-formed at every step, watched step by step.
TEST(DdaeintControl, OptionsThatBoundEveryStep) {
  struct Case {
    const char* name;
    int element;
    int value;
  };
  const Case cases[] = {{"MAXORD 2", info::USE_MAXORD, 1},
                        {"HMAX 0.05", info::USE_HMAX, 1},
                        {"matrix every step", info::REFORM_MATRIX, 2}};
  for (const Case& c : cases) {
    Integration run = sineRun();
    double latest = 0.0;
    const Sine res{&latest};
    run.INFO(info::EVERY_STEP) = 1;
    run.INFO(c.element) = c.value;
    run.IWORK(iw::MAXORD) = 2;
    run.RWORK(rw::HMAX) = 0.05;
    int highest = 0;
    double largest = 0.0;
    while (run.call(res, 3.0) == 1) {
      highest = std::max(highest, run.IWORK(iw::ORDERPREV));
      largest = std::max(largest, run.RWORK(rw::HPREV));
    }
    ASSERT_EQ(run.idid, 3) << c.name;
    EXPECT_NEAR(run.y[0], std::sin(3.0), 1e-4) << c.name;
    if (c.element == info::USE_MAXORD) {
      EXPECT_EQ(highest, 2) << c.name;
    }
    if (c.element == info::USE_HMAX) {
      EXPECT_LE(largest, 0.05) << c.name;
    }
    if (c.element == info::REFORM_MATRIX) {
      EXPECT_GE(run.IWORK(iw::NMATEVAL), run.IWORK(iw::NSTEPS)) << c.name;
    } else {
      EXPECT_GT(highest, 0) << c.name;
    }
  }
}

// y = sin(50 t) to a tight tolerance needs far more than 500 steps to t = 100.
void fast(double t, double*, double* yp, double, double* d, int&, double*, int*, void*) {
  d[0] = yp[0] - 50.0 * std::cos(50.0 * t);
}

TEST(DdaeintControl, StepLimitAndTheCallAfterAnUnansweredError) {
  Integration run(1);
  run.yp[0] = 50.0;
  run.rtol[0] = run.atol[0] = 1e-10;
  std::vector<std::string> lines = captureLines([&] { run.call(fast, 100.0); });
  ASSERT_EQ(run.idid, -1);
  EXPECT_EQ(run.IWORK(iw::NSTEPS), 500);
  EXPECT_EQ(run.INFO(info::CALL), -1);
  EXPECT_EQ(run.t, run.RWORK(rw::TCUR));
  EXPECT_LT(run.t, 100.0);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       msgLine("DAEINT--  AT CURRENT T (=R1)  500 STEPS"), realLine(run.t),
                       msgLine("DAEINT--  TAKEN ON THIS CALL BEFORE REACHING TOUT")}));

  // With INFO(1) still -1 every call prints the same three lines and
  // changes nothing.
  const std::vector<std::string> unanswered = {
      msgLine("DAEINT--  THE LAST STEP TERMINATED WITH A NEGATIVE"),
      msgLine("DAEINT--  VALUE (=I1) OF IDID AND NO APPROPRIATE"), intLine(-1),
      msgLine("DAEINT--  ACTION WAS TAKEN. RUN TERMINATED")};
  const Integration before = run;
  for (int k = 0; k < 2; ++k) {
    lines = captureLines([&] { run.call(fast, 100.0); });
    EXPECT_EQ(lines, unanswered);
    EXPECT_EQ(run.idid, -1);
    EXPECT_EQ(run.t, before.t);
    EXPECT_EQ(run.y, before.y);
    EXPECT_EQ(run.rwork, before.rwork);
    EXPECT_EQ(run.iwork, before.iwork);
    EXPECT_EQ(run.info, before.info);
  }

  // Setting INFO(1) = 1 gives another 500 steps.
  run.INFO(info::CALL) = 1;
  captureLines([&] { run.call(fast, 100.0); });
  EXPECT_EQ(run.idid, -1);
  EXPECT_EQ(run.IWORK(iw::NSTEPS), 1000);
  EXPECT_GT(run.t, before.t);
  EXPECT_NEAR(run.y[0], std::sin(50.0 * run.t), 1e-6);
}

TEST(DdaeintControl, ToleranceTooSmallIsEnlarged) {
  Integration run(1);
  run.y[0] = 1.0;
  run.rtol[0] = 0.0;
  run.atol[0] = 1e-20;
  auto still = [](double, double*, double* yp, double, double* d, int&, double*, int*, void*) {
    d[0] = yp[0];
  };
  const auto lines = captureLines([&] { run.call(still, 1.0); });
  ASSERT_EQ(run.idid, -2);
  const double r = 100.0 * D1MACH(4) * (1.0 / 1e-20);
  EXPECT_EQ(run.atol[0], r * 1e-20);
  EXPECT_EQ(run.rtol[0], 0.0);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       msgLine("DAEINT--  AT T (=R1) TOO MUCH ACCURACY REQUESTED"),
                       realLine(0.0),
                       msgLine("DAEINT--  FOR PRECISION OF MACHINE. RTOL AND ATOL"),
                       msgLine("DAEINT--  WERE INCREASED BY A FACTOR R (=R1)"), realLine(r)}));
}

// Residual failures: IRES = -2 stops at once, IRES = -1 everywhere past a
// time makes every retry fail; in the initial values as in the steps.
TEST(DdaeintControl, ResidualFailuresAndTheirReports) {
  struct Case {
    const char* name;
    int ires;
    int initial_values;  // INFO(11)
    double from;         // RES fails for t >= from
    int idid;
    std::vector<std::string> tail;  // report lines after the first pair
  };
  const std::vector<Case> cases = {
      {"stop during the steps", -2, 0, 0.5, -11,
       {msgLine("DAEINT--  IRES WAS EQUAL TO MINUS TWO")}},
      {"unusable points during the steps", -1, 0, 0.5, -10,
       {msgLine("DAEINT--  NONLINEAR SYSTEM SOLVER COULD NOT CONVERGE"),
        msgLine("DAEINT--  BECAUSE IRES WAS EQUAL TO MINUS ONE")}},
      {"stop in the initial values", -2, 1, 0.0, -11,
       {msgLine("DAEINT--  AT T (=R1) AND STEPSIZE H (=R2)"), "",
        msgLine("DAEINT--  IRES WAS EQUAL TO MINUS TWO")}},
      {"unusable points in the initial values", -1, 1, 0.0, -12, {}},
  };
  for (const Case& c : cases) {
    Integration run(1);
    run.yp[0] = c.initial_values == 1 ? 0.0 : 1.0;  // H0 = 0.001 for the initial values
    run.INFO(info::INITIAL_VALUES) = c.initial_values;
    run.IWORK(iw::FIXED + 1) = 1;  // ID(1): differential
    const int ires_set = c.ires;
    const double from = c.from;
    auto res = [ires_set, from](double t, double*, double* yp, double, double* d, int& ires,
                                double*, int*, void*) {
      d[0] = yp[0] - 1.0;
      if (t >= from) ires = ires_set;
    };
    const auto lines = captureLines([&] { run.call(res, 1.0); });
    ASSERT_EQ(run.idid, c.idid) << c.name;
    EXPECT_EQ(run.INFO(info::CALL), -1) << c.name;
    EXPECT_EQ(run.t, run.RWORK(rw::TCUR)) << c.name;
    const double h = run.RWORK(rw::H);
    std::vector<std::string> expected;
    if (c.initial_values == 1) {
      expected = {msgLine("DAEINT--  AT T (=R1) AND STEPSIZE H (=R2) THE"),
                  msgLine("DAEINT--  INITIAL (Y,YPRIME) COULD NOT BE COMPUTED"),
                  realLine(0.0, h)};
      EXPECT_EQ(h, 0.001);
    } else if (c.idid == -11) {
      expected = {msgLine("DAEINT--  AT T (=R1) AND STEPSIZE H (=R2)"), realLine(run.t, h)};
      EXPECT_NEAR(run.y[0], run.t, 1e-8) << c.name;
    } else {
      expected = {msgLine("DAEINT--  AT T (=R1) AND STEPSIZE H (=R2) THE"), realLine(run.t, h)};
    }
    for (std::string line : c.tail) {
      expected.push_back(line.empty() ? realLine(0.0, h) : line);
    }
    EXPECT_EQ(lines, expected) << c.name;
    if (c.initial_values == 0) {
      EXPECT_LT(run.t, 0.5) << c.name;
      EXPECT_GT(run.t, 0.0) << c.name;
    }
  }
}

// Two integrations (a stiff one and one with initial values and a root
// function) in two threads give bit for bit what they give one after the
// other: nothing is shared between integrations.
struct Outcome {
  std::vector<double> ts, ys;
  std::vector<int> idids, iwork;
  bool operator==(const Outcome&) const = default;
};

void robertson(double, double* y, double* yp, double, double* delta, int&, double*, int*, void*) {
  delta[0] = yp[0] + 0.04 * y[0] - 1.0e4 * y[1] * y[2];
  delta[1] = yp[1] - 0.04 * y[0] + 1.0e4 * y[1] * y[2] + 3.0e7 * y[1] * y[1];
  delta[2] = y[0] + y[1] + y[2] - 1.0;
}

Outcome runRobertson() {
  Integration run(3);
  run.y = {1.0, 0.0, 0.0};
  run.yp = {-0.04, 0.04, 0.0};
  Outcome out;
  for (double tout = 0.4; tout < 5e5; tout *= 10.0) {
    out.idids.push_back(run.call(robertson, tout));
    out.ts.push_back(run.t);
    out.ys.insert(out.ys.end(), run.y.begin(), run.y.end());
  }
  out.iwork = run.iwork;
  return out;
}

Outcome runOscillatorWithRoot() {
  Integration run(3, 1);
  run.y = {1.0, 0.0, 0.0};
  run.INFO(info::INITIAL_VALUES) = 1;
  // ID behind the fixed slots: two differential components, one algebraic.
  for (int i = 1; i <= 3; ++i) run.IWORK(iw::FIXED + i) = i < 3 ? 1 : -1;
  auto res = [](double, double* y, double* yp, double, double* d, int&, double*, int*, void*) {
    d[0] = yp[0] - y[1];
    d[1] = yp[1] + y[0];
    d[2] = y[2] - y[0] - y[1];
  };
  auto rt = [](int, double, double* y, double*, int, double* r, double*, int*, void*) {
    r[0] = y[2];
  };
  Outcome out;
  for (int k = 1; k <= 20; ++k) {
    int idid = run.call(res, 0.5 * k, rt);
    while (idid == 5) {
      out.idids.push_back(idid);
      out.ts.push_back(run.t);
      idid = run.call(res, 0.5 * k, rt);
    }
    out.idids.push_back(idid);
    out.ts.push_back(run.t);
    out.ys.insert(out.ys.end(), run.y.begin(), run.y.end());
  }
  out.iwork = run.iwork;
  return out;
}

TEST(DdaeintControl, TwoIntegrationsInTwoThreadsMatchSequentialRuns) {
  const Outcome a = runRobertson();
  const Outcome b = runOscillatorWithRoot();
  EXPECT_EQ(std::count(b.idids.begin(), b.idids.end(), 5), 3);  // y3 = 0 at pi/4 + k pi
  Outcome ta, tb;
  std::thread first([&] { ta = runRobertson(); });
  std::thread second([&] { tb = runOscillatorWithRoot(); });
  first.join();
  second.join();
  EXPECT_TRUE(ta == a);
  EXPECT_TRUE(tb == b);
}

}  // namespace
}  // namespace vrfb::dae::testing
