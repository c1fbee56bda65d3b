// The optimizer loop of the run, driven by a scripted optimizer: which
// codes lead to an evaluation, which lines are printed, and which codes end
// the loop (in a working folder without output times, so that every
// simulation scores the penalty at once); and the evaluation's six
// simulations side by side, against the sequential objective and gradient.
#include "estimation/estimation_run.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "estimation/objective.h"
#include "io/free_format.h"
#include "scratch.h"
#include "support/capture.h"

namespace vrfb::estimation {
namespace {

using test::InFolder;
using test::ScratchFolder;

struct Script {
  explicit Script(std::vector<int> r) : returns(std::move(r)) {}
  std::vector<int> returns;      // MODE on each return
  std::vector<int> entryModes;   // MODE seen on each entry
  std::vector<double> firstX;    // X on the first entry
  double setX1 = 0;              // if not 0: x1 written on the last return
  int calls = 0;
  bool settingsOk = true;

  void operator()(int NCON, int NEQC, int LDCON, int NVAR, double* X, const double*,
                  const double*, double, const double*, double*, double*, double& ACC, int& ITER,
                  int& MODE, double*, int LENWORK, int*, int LENJWORK, SqpState&) {
    settingsOk = settingsOk && NCON == 0 && NEQC == 0 && LDCON == 1 && NVAR == 5 &&
                 LENWORK == 413 && LENJWORK == 12 && ACC == 1.0e-9 &&
                 (calls > 0 || ITER == 1000);
    if (calls == 0) firstX.assign(X, X + NVAR);
    entryModes.push_back(MODE);
    MODE = returns.at(static_cast<std::size_t>(calls++));
    if (setX1 != 0 && static_cast<std::size_t>(calls) == returns.size()) X[0] = setX1;
  }
};

struct Outcome {
  std::string out, err;
  std::optional<RunError> error;
  RunDescription description;
  std::unique_ptr<EstimationRun> run;
};

// The run on the small folder without output times, the start and the
// measured table changed by `change` after reading, as the run gets them.
template <class Change>
std::unique_ptr<Outcome> runScript(Script& script, Change change,
                                   const std::string& conditions =
                                       "0.05\n240\n200\n0\n10.5\n9.2\n0.15\n1.26\n") {
  ScratchFolder f;
  f.copyFrom(test::fs::path(VRFB_TEST_DATA) / "small");
  f.write("Experimental conditions.txt", conditions);
  auto o = std::make_unique<Outcome>();
  {
    InFolder in(f.dir());
    EXPECT_FALSE(readRunDescription(o->description).has_value());
  }
  change(o->description.inputs);
  o->run = std::make_unique<EstimationRun>(o->description, 1);
  ::testing::internal::CaptureStderr();
  o->out = test::captureStdout([&] { o->error = runEstimation(*o->run, script); });
  o->err = ::testing::internal::GetCapturedStderr();
  return o;
}

std::string runScript(Script& script) {
  auto o = runScript(script, [](RunInputs&) {});
  EXPECT_FALSE(o->error.has_value()) << o->error->text();
  return o->out;
}

const std::string kPenaltyLine = " Objective Function       10000000000000.0\n";
const std::string kBlank = " " + std::string(24, ' ') + "\n";

std::string report() {
  return kBlank + " Optimal solution found: \n" + kBlank +
         " Objective Function:        10000000000000.0\n" + kBlank + " Optimized Variables: \n" +
         " Diffusion coefficient of V2+:  1.49997873289920E-010\n"
         " Diffusion coefficient of V3+:  5.99976988461582E-012\n"
         " Diffusion coefficient of V4+:  5.99985932388786E-011\n"
         " Diffusion coefficient of V5+:  4.99991601817754E-012\n"
         " Diffusion coefficient of protons:  2.99986064807150E-009\n";
}

TEST(EstimationRun, EveryCodeIsAnsweredAsTheTableSays) {
  // -1 and 1 are answered with an evaluation; 5 and 3 go back unchanged
  // with nothing evaluated; 8 ends the loop like 0.
  Script script({-1, 1, 5, 3, 8});
  const std::string out = runScript(script);
  EXPECT_TRUE(script.settingsOk);
  EXPECT_EQ(script.entryModes, (std::vector<int>{0, -1, 1, 5, 3}));
  EXPECT_EQ(out, " Mode :           -1\n Numerical gradient is supplied\n" + kPenaltyLine +
                     " Mode :            1\n" + kPenaltyLine + " Mode :            5\n" +
                     " Mode :            3\n Mode :            8\n" + report());
}

// The codes that end the loop: each gives the same report; the two that do
// not mean convergence say so in one notice on standard error.
TEST(EstimationRun, EndCodesGiveTheReportAndTheirNotice) {
  struct Case {
    std::vector<int> returns;
    const char* notice;
  } cases[] = {
      {{0}, ""},
      {{-1, 0}, ""},
      {{8}, "vrfbfit: note: the result is not a converged optimum: no descent direction found "
            "(optimizer code 8)\n"},
      // The iteration limit: the optimizer would return 9 on every further
      // call, so the loop must end here.
      {{-1, 1, 9},
       "vrfbfit: note: the result is not a converged optimum: iteration limit of 1000 reached "
       "(optimizer code 9)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.returns.back());
    Script script(c.returns);
    auto o = runScript(script, [](RunInputs&) {});
    ASSERT_FALSE(o->error.has_value()) << o->error->text();
    EXPECT_EQ(script.calls, static_cast<int>(c.returns.size()));
    const std::string ending = " Mode : " + io::formatInteger(c.returns.back()) + "\n" + report();
    ASSERT_GE(o->out.size(), ending.size());
    EXPECT_EQ(o->out.substr(o->out.size() - ending.size()), ending);
    if (c.returns.size() == 1) {
      EXPECT_EQ(o->out, ending);
    }
    EXPECT_EQ(o->err, c.notice);
  }
}

// A start outside the bounds reaches the optimizer on the bound, with one
// notice for each value moved; a start within them reaches it bit for bit
// as read, without a word.
TEST(EstimationRun, StartsOutsideTheBoundsAreMovedOntoThem) {
  const double above = 1e300, below = -3.0;
  const double inside[kParameters] = {18.4207, 29.9336, std::nextafter(18.4207, 30.0), 22.5, 25.3284};
  struct Case {
    const char* what;
    double start[kParameters];
    double expected[kParameters];
    const char* notices;
  } cases[] = {
      {"inside and on the bounds", {inside[0], inside[1], inside[2], inside[3], inside[4]},
       {inside[0], inside[1], inside[2], inside[3], inside[4]}, ""},
      {"outside",
       {above, below, std::nextafter(18.4207, 0.0), 22.5, std::nextafter(25.3284, 30.0)},
       {29.9336, 18.4207, 18.4207, 22.5, 25.3284},
       "vrfbfit: note: the starting value 1e+300 of x1 is above its upper bound 29.9336; the "
       "estimation starts from the bound\n"
       "vrfbfit: note: the starting value -3 of x2 is below its lower bound 18.4207; the "
       "estimation starts from the bound\n"
       "vrfbfit: note: the starting value 18.420699999999997 of x3 is below its lower bound "
       "18.4207; the estimation starts from the bound\n"
       "vrfbfit: note: the starting value 25.328400000000002 of x5 is above its upper bound "
       "25.3284; the estimation starts from the bound\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script({0});
    auto o = runScript(script, [&](RunInputs& in) {
      for (int k = 0; k < 5; ++k) in.X[k] = c.start[k];
    });
    ASSERT_FALSE(o->error.has_value()) << o->error->text();
    ASSERT_EQ(script.firstX.size(), 5u);
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(std::memcmp(&script.firstX[static_cast<std::size_t>(k)], &c.expected[k],
                            sizeof(double)),
                0)
          << "x" << k + 1 << " = " << script.firstX[static_cast<std::size_t>(k)];
    }
    EXPECT_EQ(o->err, c.notices);
  }
}

// What the reader refuses can still not pass through the computation: a
// number that is not finite stops the run before its report.
TEST(EstimationRun, NonFiniteNumbersStopTheRunWithoutAReport) {
  struct Case {
    const char* what;
    double measured;  // stage-one voltage of row 1
    double optimizerX1;
    const char* message;
  } cases[] = {
      {"objective overflows", 1e300, 0,
       "the objective at x = (22.6204, 25.8393, 23.5367, 26.0216, 19.6247) is inf; the "
       "estimation stops without a result"},
      {"optimizer point", 1.3, NAN,
       "the optimizer's point (nan, 25.8393, 23.5367, 26.0216, 19.6247) is not finite in x1; "
       "the estimation stops without a result"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script({1});
    script.setX1 = c.optimizerX1;
    auto o = runScript(
        script, [&](RunInputs& in) { in.measured[0] = c.measured; },
        "0.05\n240\n200\n10\n10.5\n9.2\n0.15\n1.26\n");
    ASSERT_TRUE(o->error.has_value());
    EXPECT_EQ(o->error->text(), c.message);
    EXPECT_EQ(o->out.find("Optimal solution found"), std::string::npos);
    EXPECT_EQ(o->err, "");
  }
}

// The evaluation on the pool gives the bits of ESTIMATE followed by MY_GRAD
// and prints what they print, in their order, with any thread count: at a
// point where every simulation works, and where every integration fails and
// each of the six simulations prints its messages and codes.
TEST(Evaluation, SideBySideIsTheSequentialEvaluation) {
  struct Case {
    const char* what;
    const char* daeinput;
    bool prints;  // the simulations print messages and codes
  };
  const Case cases[] = {
      {"working simulations", "6\n1\n1.0e-6\n1.0e-6\n", false},
      {"every integration refused", "6\n1\n-1.0e-6\n1.0e-6\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder f;
    f.copyFrom(test::fs::path(VRFB_TEST_DATA) / "small");
    f.write("daeinput.txt", c.daeinput);
    RunDescription d;
    {
      InFolder in(f.dir());
      ASSERT_FALSE(readRunDescription(d).has_value());
    }
    const RunInputs& in = d.inputs;
    double x[kParameters], fval = 0, grad[kParameters];
    for (int k = 0; k < kParameters; ++k) x[k] = in.X[k];
    const std::string sequential = test::captureStdout([&] {
      ESTIMATE(x, in.P, in.N, in.measured, fval, d);
      MY_GRAD(x, in.XLOW, in.XUPP, fval, in.P, in.N, in.measured, grad, d);
    });
    ASSERT_EQ(!sequential.empty(), c.prints);

    for (int threads : {1, 2, 6, 16}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      EstimationRun run(d, threads);
      EXPECT_EQ(run.pool.threads(), std::min(threads, kSimulationsPerEvaluation));
      // Twice, so that the second evaluation starts from the point the
      // first one left, as in the optimizer loop.
      const std::string once = test::captureStdout([&] { evaluate(run); });
      EXPECT_EQ(once, sequential);
      EXPECT_EQ(run.FVAL, fval);
      for (int k = 0; k < kParameters; ++k) {
        EXPECT_EQ(run.GRAD[k], grad[k]) << k;
        EXPECT_EQ(run.X[k], x[k]) << k;
      }
      const std::string twice = test::captureStdout([&] { evaluate(run); });
      double x2[kParameters], f2 = 0, g2[kParameters];
      for (int k = 0; k < kParameters; ++k) x2[k] = x[k];
      const std::string again = test::captureStdout([&] {
        ESTIMATE(x2, in.P, in.N, in.measured, f2, d);
        MY_GRAD(x2, in.XLOW, in.XUPP, f2, in.P, in.N, in.measured, g2, d);
      });
      EXPECT_EQ(twice, again);
      for (int k = 0; k < kParameters; ++k) {
        EXPECT_EQ(run.GRAD[k], g2[k]) << k;
        EXPECT_EQ(run.X[k], x2[k]) << k;
      }
    }
  }
}

}  // namespace
}  // namespace vrfb::estimation

namespace vrfb::estimation {
namespace {

// A request at the point of the last evaluation is answered from its record:
// the same console text, objective, gradient and point left behind as
// evaluating again, without simulating; any other point (one that differs in
// the last bit, or the point the evaluation left when restoring x_k + h_k -
// h_k was inexact) is simulated afresh. Both with simulations that print
// nothing and with simulations that print messages and codes.
TEST(Evaluation, ARepeatedPointIsRecalledAsEvaluatingAgainWouldGiveIt) {
  for (const char* daeinput : {"6\n1\n1.0e-6\n1.0e-6\n", "6\n1\n-1.0e-6\n1.0e-6\n"}) {
    SCOPED_TRACE(daeinput);
    ScratchFolder f;
    f.copyFrom(test::fs::path(VRFB_TEST_DATA) / "small");
    f.write("daeinput.txt", daeinput);
    // x1 + h1 crosses 32, where the spacing of doubles doubles, so that
    // x1 + h1 - h1 can come back one bit off.
    f.write("bounds.txt",
            "5\n18.4207 32.5\n18.4207 29.9336\n18.4207 29.9336\n18.4207 29.9336\n"
            "16.1181 25.3284\n");
    RunDescription d;
    {
      InFolder in(f.dir());
      ASSERT_FALSE(readRunDescription(d).has_value());
    }
    const double h1 = (d.inputs.XUPP[0] - d.inputs.XLOW[0]) * kGradientStep;
    double start = 32.0 - h1 / 2;
    for (int tries = 0; (start + h1) - h1 == start; ++tries) {
      ASSERT_LT(tries, 100);
      start = std::nextafter(start, 0.0);
    }

    EstimationRun fresh(d, 2), recalled(d, 2);
    for (EstimationRun* r : {&fresh, &recalled}) r->X[0] = start;
    // What happens to X between requests, and how many simulations the
    // recalling run has made after the request.
    struct Step {
      const char* what;
      void (*move)(double* X);
      long simulations;
    };
    const Step steps[] = {
        {"first evaluation", [](double*) {}, 6},
        {"at the point left, one bit off the point asked", [](double*) {}, 12},
        {"again at the point left", [](double*) {}, 12},
        {"one bit further in x5", [](double* X) { X[4] = std::nextafter(X[4], 0.0); }, 18},
        {"again", [](double*) {}, 18},
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(s.what);
      s.move(fresh.X);
      s.move(recalled.X);
      ASSERT_EQ(std::memcmp(fresh.X, recalled.X, sizeof fresh.X), 0);
      const std::string want = test::captureStdout([&] { evaluate(fresh); });
      const std::string got = test::captureStdout([&] { evaluateOrRecall(recalled); });
      EXPECT_EQ(got, want);
      EXPECT_EQ(!got.empty(), daeinput[4] == '-');
      EXPECT_EQ(std::memcmp(fresh.X, recalled.X, sizeof fresh.X), 0);
      EXPECT_EQ(std::memcmp(&fresh.FVAL, &recalled.FVAL, sizeof fresh.FVAL), 0);
      EXPECT_EQ(std::memcmp(fresh.GRAD, recalled.GRAD, sizeof fresh.GRAD), 0);
      EXPECT_EQ(recalled.simulations, s.simulations);
    }
    EXPECT_NE(fresh.X[0], start);
  }
}

}  // namespace
}  // namespace vrfb::estimation
