// Root finding: the Illinois search alone, and root checks inside
// integrations (a crossing inside a step, a zero at the end of a step, a
// zero at the initial point, a crossing beyond TOUT).
#include <cmath>
#include <functional>
#include <vector>

#include "dae/roots.h"
#include "dae/slots.h"
#include "test_ddaeint_support.h"

namespace vrfb::dae::testing {
namespace {

using Fn = std::function<double(double)>;

struct Search {
  int jflag = 0;
  double x = 0.0;
  std::vector<int> jroot;
  std::vector<double> rx;
  int evaluations = 0;
};

// Drives DROOTS on [x0, x1] for the functions fs to the end of the search.
Search locate(const std::vector<Fn>& fs, double x0, double x1, double hminr) {
  const int n = static_cast<int>(fs.size());
  std::vector<double> r0(n), r1(n);
  Search s;
  s.rx.assign(n, 0.0);
  s.jroot.assign(n, -1);
  for (int k = 0; k < n; ++k) {
    r0[k] = fs[k](x0);
    r1[k] = fs[k](x1);
  }
  RootSearchState state;
  for (;;) {
    DROOTS(n, hminr, s.jflag, x0, x1, r0.data(), r1.data(), s.rx.data(), s.x, s.jroot.data(),
           state);
    if (s.jflag != 1) break;
    for (int k = 0; k < n; ++k) s.rx[k] = fs[k](s.x);
    if (++s.evaluations > 200) break;
  }
  return s;
}

TEST(Droots, LocatesTheFirstCrossingToTheResolution) {
  struct Case {
    const char* name;
    std::vector<Fn> fs;
    double root;
    std::vector<int> jroot;
  };
  const double hminr = 1e-10;
  const std::vector<Case> cases = {
      {"exp", {[](double x) { return std::exp(x) - 2.0; }}, std::log(2.0), {1}},
      {"decreasing", {[](double x) { return 0.7 - x * x; }}, std::sqrt(0.7), {1}},
      {"steep", {[](double x) { return std::pow(x, 9) - 0.1; }}, std::pow(0.1, 1.0 / 9), {1}},
      {"near left end", {[](double x) { return x - 1e-9; }}, 1e-9, {1}},
      {"near right end", {[](double x) { return std::sin(3.0 * (x - 0.999999)); }}, 0.999999,
       {1}},
      {"two, first drives",
       {[](double x) { return x - 0.3; }, [](double x) { return std::exp(x) - std::exp(0.6); }},
       0.3, {1, 0}},
      {"two, second first",
       {[](double x) { return x * x - 0.36; }, [](double x) { return 0.3 - x; }}, 0.3, {0, 1}},
  };
  for (const Case& c : cases) {
    const Search s = locate(c.fs, 0.0, 1.0, hminr);
    EXPECT_EQ(s.jflag, 2) << c.name;
    // The returned point is the end of the final bracket where the sign has
    // already changed.
    EXPECT_GE(s.x, c.root - 1e-15) << c.name;
    EXPECT_LE(s.x - c.root, hminr) << c.name;
    EXPECT_EQ(s.jroot, c.jroot) << c.name;
    EXPECT_LT(s.evaluations, 60) << c.name;
    for (std::size_t k = 0; k < c.fs.size(); ++k) EXPECT_EQ(s.rx[k], c.fs[k](s.x)) << c.name;
  }
}

TEST(Droots, EndsOnExactZerosAndReportsNoRootWithoutSignChange) {
  // A trial point that hits a zero exactly ends the search there.
  Search s = locate({[](double x) { return x - 0.5; }}, 0.0, 1.0, 1e-10);
  EXPECT_EQ(s.jflag, 2);
  EXPECT_EQ(s.x, 0.5);
  EXPECT_EQ(s.jroot, std::vector<int>{1});

  // Zero at the right end without a sign change: JFLAG = 3 at X1.
  s = locate({[](double x) { return 1.0 - x; }, [](double x) { return 2.0 + x; }}, 0.0, 1.0,
             1e-10);
  EXPECT_EQ(s.jflag, 3);
  EXPECT_EQ(s.x, 1.0);
  EXPECT_EQ(s.jroot, (std::vector<int>{1, 0}));
  EXPECT_EQ(s.evaluations, 0);

  // No sign change (a touch of zero inside is not seen): JFLAG = 4 at X1.
  s = locate({[](double x) { return (x - 0.5) * (x - 0.5) + 1e-30; }}, 0.0, 1.0, 1e-10);
  EXPECT_EQ(s.jflag, 4);
  EXPECT_EQ(s.x, 1.0);
  EXPECT_EQ(s.rx[0], 0.25 + 1e-30);
  EXPECT_EQ(s.evaluations, 0);
}

// y' = 1 from y(0) = 0: y = t, so a root function of y crosses at a known time.
void ramp(double, double*, double* yp, double, double* delta, int&, double*, int*, void*) {
  delta[0] = yp[0] - 1.0;
}

Integration rampRun(int nrt) {
  Integration run(1, nrt);
  run.yp[0] = 1.0;
  return run;
}

TEST(RootsInIntegration, CrossingsInsideStepsAreReportedOnceEach) {
  Integration run = rampRun(2);
  auto rt = [](int, double, double* y, double*, int, double* r, double*, int*, void*) {
    r[0] = y[0] - 0.37;
    r[1] = y[0] - 0.8;
  };
  struct Expect {
    int idid;
    double t;
    std::vector<int> jroot;
  };
  const Expect expects[] = {{5, 0.37, {1, 0}}, {5, 0.8, {0, 1}}, {3, 2.0, {0, 0}}};
  for (const Expect& e : expects) {
    ASSERT_EQ(run.call(ramp, 2.0, rt), e.idid);
    const double hminr = 100 * D1MACH(4) * (std::fabs(run.RWORK(rw::TCUR)) + 2.0);
    EXPECT_GE(run.t, e.t - 1e-15);
    EXPECT_LE(run.t - e.t, hminr);
    EXPECT_NEAR(run.y[0], run.t, 1e-12);
    if (e.idid == 5) {
      EXPECT_EQ(run.jroot, e.jroot);
      EXPECT_EQ(run.RWORK(rw::TROOT0), run.t);
      EXPECT_EQ(run.IWORK(iw::ROOTFOUND), 1);
    }
  }
  EXPECT_GT(run.IWORK(iw::NROOTEVAL), 4);
}

TEST(RootsInIntegration, ZeroAtTheEndOfAStepIsReportedThere) {
  // Learn where the third step ends, then integrate again with a root
  // function that is exactly zero there.
  Integration probe = rampRun(0);
  probe.INFO(info::EVERY_STEP) = 1;
  double t3 = 0.0;
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(probe.call(ramp, 1.0), 1);
    t3 = probe.t;
  }
  Integration run = rampRun(1);
  auto rt = [t3](int, double t, double*, double*, int, double* r, double*, int*, void*) {
    r[0] = t - t3;
  };
  ASSERT_EQ(run.call(ramp, 1.0, rt), 5);
  EXPECT_EQ(run.t, t3);
  EXPECT_EQ(run.IWORK(iw::NSTEPS), 3);
  EXPECT_EQ(run.jroot[0], 1);
  // Continuing steps past the root; it is not reported again.
  EXPECT_EQ(run.call(ramp, 1.0, rt), 3);
}

TEST(RootsInIntegration, ZeroAtTheInitialPoint) {
  // Zero at the start and still zero a resolution step later: message 31.
  {
    Integration run(1, 1);
    auto still = [](double, double*, double* yp, double, double* d, int&, double*, int*,
                    void*) { d[0] = yp[0]; };
    auto rt = [](int, double, double* y, double*, int, double* r, double*, int*, void*) {
      r[0] = y[0];
    };
    const auto lines = captureLines([&] { run.call(still, 1.0, rt); });
    EXPECT_EQ(run.idid, -33);
    EXPECT_EQ(run.INFO(info::CALL), -1);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         msgLine("DAEINT--  ONE OR MORE COMPONENTS OF R HAS A ROOT"),
                         msgLine("         TOO NEAR TO THE INITIAL POINT")}));
  }
  // Zero at the start but not a resolution step later: no stop.
  {
    Integration run = rampRun(1);
    auto rt = [](int, double, double* y, double*, int, double* r, double*, int*, void*) {
      r[0] = y[0];
    };
    const auto lines = captureLines([&] { run.call(ramp, 1.0, rt); });
    EXPECT_EQ(run.idid, 3);
    EXPECT_TRUE(lines.empty());
  }
}

TEST(RootsInIntegration, CrossingBeyondToutIsFoundByTheNextCall) {
  // Fixed first step 0.5 on an exact problem: the steps end at 0.5 and 1.5.
  Integration run = rampRun(1);
  run.INFO(info::USE_H0) = 1;
  run.RWORK(rw::H) = 0.5;
  auto rt = [](int, double, double* y, double*, int, double* r, double*, int*, void*) {
    r[0] = y[0] - 1.0;
  };
  ASSERT_EQ(run.call(ramp, 0.8, rt), 3);
  EXPECT_EQ(run.RWORK(rw::TCUR), 1.5);
  EXPECT_EQ(run.t, 0.8);
  // The rest of the step, up to the new TOUT, is searched without a step.
  ASSERT_EQ(run.call(ramp, 1.4, rt), 5);
  EXPECT_EQ(run.IWORK(iw::NSTEPS), 2);
  EXPECT_NEAR(run.t, 1.0, 1e-12);
  EXPECT_GE(run.t, 1.0 - 1e-15);
}

}  // namespace
}  // namespace vrfb::dae::testing
