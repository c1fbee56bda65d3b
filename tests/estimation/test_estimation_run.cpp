// The optimizer loop of the run, driven by a scripted optimizer: which
// codes lead to an evaluation, which lines are printed, and which codes end
// the loop. The working folder has no output times, so every simulation
// scores the penalty at once.
#include "estimation/estimation_run.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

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
  InFolder in(f.dir());
  EstimationRun run;
  EXPECT_FALSE(readRunInputs(run.inputs).has_value());
  return test::captureStdout([&] { EXPECT_FALSE(runEstimation(run, script).has_value()); });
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

}  // namespace
}  // namespace vrfb::estimation
