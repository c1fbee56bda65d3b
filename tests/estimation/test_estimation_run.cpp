// The optimizer loop of the run, driven by a scripted optimizer: which
// codes lead to an evaluation, which lines are printed, and which codes end
// the loop (in a working folder without output times, so that every
// simulation scores the penalty at once); and the evaluation's six
// simulations side by side, against the sequential objective and gradient.
#include "estimation/estimation_run.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "estimation/objective.h"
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
  int calls = 0;
  bool settingsOk = true;

  void operator()(int NCON, int NEQC, int LDCON, int NVAR, double*, const double*,
                  const double*, double, const double*, double*, double*, double& ACC, int& ITER,
                  int& MODE, double*, int LENWORK, int*, int LENJWORK, SqpState&) {
    settingsOk = settingsOk && NCON == 0 && NEQC == 0 && LDCON == 1 && NVAR == 5 &&
                 LENWORK == 413 && LENJWORK == 12 && ACC == 1.0e-9 &&
                 (calls > 0 || ITER == 1000);
    entryModes.push_back(MODE);
    MODE = returns.at(static_cast<std::size_t>(calls++));
  }
};

std::string runScript(Script& script) {
  ScratchFolder f;
  f.copyFrom(test::fs::path(VRFB_TEST_DATA) / "small");
  f.write("Experimental conditions.txt", "0.05\n240\n200\n0\n10.5\n9.2\n0.15\n1.26\n");
  RunDescription description;
  {
    InFolder in(f.dir());
    EXPECT_FALSE(readRunDescription(description).has_value());
  }
  EstimationRun run(description, 1);
  return test::captureStdout([&] { runEstimation(run, script); });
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
  // -1 and 1 are answered with an evaluation; 9 and 5 go back unchanged
  // with nothing evaluated; 8 ends the loop like 0.
  Script script({-1, 1, 9, 5, 8});
  const std::string out = runScript(script);
  EXPECT_TRUE(script.settingsOk);
  EXPECT_EQ(script.entryModes, (std::vector<int>{0, -1, 1, 9, 5}));
  EXPECT_EQ(out, " Mode :           -1\n Numerical gradient is supplied\n" + kPenaltyLine +
                     " Mode :            1\n" + kPenaltyLine + " Mode :            9\n" +
                     " Mode :            5\n Mode :            8\n" + report());
}

TEST(EstimationRun, ConvergedAtOnce) {
  Script script({0});
  EXPECT_EQ(runScript(script), " Mode :            0\n" + report());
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
