// REACTION1: one two-stage simulation with the settings read from a scratch
// working folder, and the reading and checking of those settings (the
// conditions reader on its own, then the whole simulation settings).
#include "cell/reaction.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "cell/run_settings.h"
#include "cell/stage_callbacks.h"
#include "common/onebased.h"
#include "dae/slots.h"
#include "io/free_format.h"
#include "../estimation/scratch.h"

namespace vrfb::cell {
namespace {

using test::InFolder;
using test::ScratchFolder;

// The model's true coefficients of the example (x = -ln D).
const double kTruth[kParameters] = {23.7189981105004, 24.922970914826337, 24.229823734266393,
                                    24.635288842374557, 20.540944280152456};
constexpr int kRows = 10;
const std::string kDataConditions = std::string(VRFB_TEST_DATA) + "/Experimental conditions.txt";
constexpr double kUntouched = -42.0;

std::string conditions(int nout) {
  return "0.05\n240.0\n200.0\n" + std::to_string(nout) + "\n10.5\n9.2\n0.15\n1.26\n";
}

struct Simulation {
  ScratchFolder folder;
  double table1[kStateSize * kRows], table2[kStateSize * kRows];
  double times1[kRows], times2[kRows];
  SimulationTrace trace;
  int IDID = 77;

  // Output time i of a stage's table: (component j, i).
  Mat1<double> table(int stage) { return Mat1(stage == 1 ? table1 : table2, kStateSize); }

  explicit Simulation(int nout) {
    folder.write("daeinput.txt", "6\n1\n1.0e-6\n1.0e-6\n");
    folder.write("Experimental conditions.txt", conditions(nout));
    for (double& v : table1) v = kUntouched;
    for (double& v : table2) v = kUntouched;
    trace.stage1.T = times1;
    trace.stage2.T = times2;
  }
  // Reads the settings once, then simulates without the folder being current.
  void run() {
    SimulationInputs inputs;
    {
      InFolder in(folder.dir());
      auto e = readSimulationInputs(kRows, inputs);
      ASSERT_FALSE(e.has_value()) << e->text();
    }
    REACTION1(kParameters, kTruth, IDID, table1, table2, kRows, inputs, &trace);
  }
  int files() const {
    int n = 0;
    for (const auto& e : test::fs::directory_iterator(folder.dir())) {
      (void)e;
      ++n;
    }
    return n;
  }
};

TEST(Simulation, NoOutputTimesLeaveTablesAndCodeAsTheCallerSetThem) {
  Simulation s(0);
  s.run();
  EXPECT_EQ(s.IDID, 77);
  for (double v : s.table1) EXPECT_EQ(v, kUntouched);
  for (double v : s.table2) EXPECT_EQ(v, kUntouched);
  EXPECT_EQ(s.trace.stage1.reached, 0);
  EXPECT_EQ(s.trace.stage2.reached, 0);
  EXPECT_EQ(s.trace.stage1.ending, StageEnding::NoCall);
  EXPECT_EQ(s.trace.stage2.ending, StageEnding::NoCall);
  EXPECT_FALSE(s.trace.succeeded());  // no voltages to compare
  EXPECT_EQ(s.files(), 2);  // the two settings files, nothing written
}

// Ten output times 240 s (charge) and 200 s (discharge) apart: at the true
// coefficients the charge reaches 1.7 V after about 1953 s and the
// discharge 0.8 V after about 1669 s, both at output time 9.
TEST(Simulation, StagesEndAtTheirCutoffAndLaterEntriesKeepTheirValues) {
  Simulation s(kRows);
  s.run();
  EXPECT_EQ(s.IDID, dae::idid::ROOT_FOUND);
  const StageTrace* traces[2] = {&s.trace.stage1, &s.trace.stage2};
  const double cutoff[2] = {kChargeCutoff, kDischargeCutoff};
  const double interval[2] = {240.0, 200.0};
  for (int st = 0; st < 2; ++st) {
    SCOPED_TRACE("stage " + std::to_string(st + 1));
    const StageTrace& t = *traces[st];
    ASSERT_EQ(t.reached, 9);
    EXPECT_EQ(t.idid, dae::idid::ROOT_FOUND);
    EXPECT_EQ(t.ending, StageEnding::CutOff);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t.T[i], interval[st] * (i + 1));
    EXPECT_GT(t.T[8], interval[st] * 8);
    EXPECT_LT(t.T[8], interval[st] * 9);
    const Mat1<double> table = s.table(st + 1);
    EXPECT_NEAR(table(kVoltage, 9), cutoff[st], 1e-9);
    for (int j = 1; j <= kStateSize; ++j) EXPECT_EQ(table(j, 10), kUntouched);
  }
  EXPECT_TRUE(s.trace.succeeded());
  // Each stage records the state it started from: stage one the fixed
  // initial state, stage two the state handed over (rounded to 15 digits).
  EXPECT_EQ(s.trace.stage1.initial[0], 0.001);
  EXPECT_EQ(s.trace.stage1.initial[6], 1.1);
  for (int j = 1; j <= kStateSize; ++j) {
    EXPECT_NEAR(s.trace.stage2.initial[j - 1], s.table(1)(j, 9),
                1e-14 * std::fabs(s.table(1)(j, 9)));
  }
  // Stage two starts from the charged state: V2+ is used up as it discharges.
  EXPECT_GT(s.table(2)(1, 1), s.table(2)(1, 9));
  EXPECT_EQ(s.files(), 2);  // no scratch file left behind
}

TEST(Simulation, StageWithoutRootRunsThroughEveryOutputTime) {
  Simulation s(3);
  s.run();
  EXPECT_EQ(s.IDID, dae::idid::TOUT_REACHED);
  EXPECT_EQ(s.trace.stage1.reached, 3);
  EXPECT_EQ(s.trace.stage2.reached, 3);
  EXPECT_EQ(s.trace.stage1.ending, StageEnding::LastOutputTime);
  EXPECT_EQ(s.trace.stage2.ending, StageEnding::LastOutputTime);
  EXPECT_TRUE(s.trace.succeeded());
  EXPECT_EQ(s.trace.stage1.T[2], 720.0);
  EXPECT_EQ(s.trace.stage2.T[2], 600.0);
  EXPECT_EQ(s.table(1)(1, 4), kUntouched);
}

// An integrator that refuses the settings (a negative tolerance): each stage
// fails on its first call, at time 0, and so does the simulation.
TEST(Simulation, RefusedIntegrationEndsEveryStageAsFailed) {
  Simulation s(kRows);
  s.folder.write("daeinput.txt", "6\n1\n-1.0e-6\n1.0e-6\n");
  testing::internal::CaptureStdout();
  s.run();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(s.IDID, dae::idid::ILLEGAL_INPUT);
  for (const StageTrace* t : {&s.trace.stage1, &s.trace.stage2}) {
    EXPECT_EQ(t->reached, 1);
    EXPECT_EQ(t->ending, StageEnding::Failed);
    EXPECT_EQ(t->T[0], 0.0);
  }
  EXPECT_FALSE(s.trace.succeeded());
}

// Stage one hands over the state of its last output time: the state at the
// root when it stops there, at NOUT * DTOUT1 when it runs through.
TEST(Simulation, HandOverHoldsTheStateWhereStageOneEnded) {
  struct Case {
    int nout, reached, idid;
  };
  for (const Case& c :
       {Case{kRows, 9, dae::idid::ROOT_FOUND}, Case{3, 3, dae::idid::TOUT_REACHED}}) {
    SCOPED_TRACE("NOUT " + std::to_string(c.nout));
    Simulation s(c.nout);
    InFolder in(s.folder.dir());
    SimulationInputs inputs;
    ASSERT_FALSE(readSimulationInputs(kRows, inputs).has_value());
    double rpar[kParameters];
    for (int k = 0; k < kParameters; ++k) rpar[k] = kTruth[k];
    Handover handover;
    int IDID = 0;
    DRIVE(kRealWork, kIntegerWork, kRootFunctions, rpar, IDID, s.table1, kRows, inputs,
          handover, &s.trace.stage1);
    ASSERT_EQ(IDID, c.idid);
    ASSERT_EQ(s.trace.stage1.reached, c.reached);
    const double* y = &s.table(1)(1, c.reached);
    EXPECT_EQ(handover.record(), io::record({y[0], y[1], y[2], y[3], y[4], y[5], y[6]}));
  }
}

// ---------------------------------------------------------------------------
// Conditions reader

TEST(ExperimentalConditionsReader, ReadsAllEightLinesOrOnlyTheFirstFour) {
  ExperimentalConditions c;
  ASSERT_FALSE(readExperimentalConditions(kDataConditions, c));
  EXPECT_EQ(c.current, 0.05);
  EXPECT_EQ(c.DTOUT1, 24.0);
  EXPECT_EQ(c.DTOUT2, 20.0);
  EXPECT_EQ(c.NOUT, 100);
  EXPECT_EQ(c.pNeg, 10.5);
  EXPECT_EQ(c.pPos, 9.2);
  EXPECT_EQ(c.R, 0.15);
  EXPECT_EQ(c.E0, 1.26);

  ExperimentalConditions first;
  first.pNeg = first.pPos = first.R = first.E0 = -7.0;
  ASSERT_FALSE(readExperimentalConditions(kDataConditions, first, 4));
  EXPECT_EQ(first.current, 0.05);
  EXPECT_EQ(first.NOUT, 100);
  EXPECT_EQ(first.pNeg, -7.0);
  EXPECT_EQ(first.E0, -7.0);
}

TEST(ExperimentalConditionsReader, TakesOneValuePerLineAndNothingBeyondLineEight) {
  ScratchFolder folder;
  folder.write(kConditionsFile,
               "0.05 9 9\n24.0, 1\n2.0D1\n100 x\n10.5 -1\n9.2\n0.15 note\n1.26\n"
               "not a number\n");
  InFolder in(folder.dir());
  ExperimentalConditions c;
  ASSERT_FALSE(readExperimentalConditions(kConditionsFile, c));
  EXPECT_EQ(c.current, 0.05);
  EXPECT_EQ(c.DTOUT1, 24.0);
  EXPECT_EQ(c.DTOUT2, 20.0);
  EXPECT_EQ(c.NOUT, 100);
  EXPECT_EQ(c.pNeg, 10.5);
  EXPECT_EQ(c.R, 0.15);
  EXPECT_EQ(c.E0, 1.26);
}

TEST(ExperimentalConditionsReader, ReportsTheFaultyLine) {
  struct Case {
    const char* what;
    const char* text;  // nullptr: no file
    int line;          // line of the reported error, 0 for an open failure
  };
  const Case cases[] = {
      {"missing file", nullptr, 0},
      {"real on the integer line", "0.05\n24.0\n20.0\n100.5\n10.5\n9.2\n0.15\n1.26\n", 4},
      {"text instead of a number", "0.05\n24.0\n20.0\n100\nabc\n9.2\n0.15\n1.26\n", 5},
      {"only seven lines", "0.05\n24.0\n20.0\n100\n10.5\n9.2\n0.15\n", 8},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ScratchFolder folder;
    if (k.text) folder.write(kConditionsFile, k.text);
    InFolder in(folder.dir());
    ExperimentalConditions c;
    auto error = readExperimentalConditions(kConditionsFile, c);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->line, k.line);
    EXPECT_EQ(error->file, kConditionsFile);
  }
}

// The settings are checked once, when they are read, also the values only
// the cell models use: a simulation never meets a bad value.
TEST(SimulationInputs, BadSettingsAreRejected) {
  struct Case {
    const char* what;
    std::string conditions;
    const char* message;
  };
  const Case cases[] = {
      {"NOUT above the rows", conditions(kRows + 1),
       "\"Experimental conditions.txt\", line 4: NOUT is 11; allowed are 0 to 10 (the number "
       "of rows of the measured voltages)"},
      // An empty line holds no value: NOUT is then read from line 5.
      {"NOUT after an empty line", "0.05\n\n240.0\n200.0\n11\n10.5\n9.2\n0.15\n1.26\n",
       "\"Experimental conditions.txt\", line 5: NOUT is 11; allowed are 0 to 10 (the number "
       "of rows of the measured voltages)"},
      {"unreadable model value", "0.05\n240.0\n200.0\n3\n10.5\nx\n0.15\n1.26\n",
       "\"Experimental conditions.txt\", line 6: expected a real number, found \"x\""},
      {"zero current", "0\n240.0\n200.0\n3\n10.5\n9.2\n0.15\n1.26\n",
       "\"Experimental conditions.txt\", line 1: the current I is 0; it must be a positive "
       "finite number (its magnitude: stage one charges and stage two discharges with it)"},
      {"zero output interval", "0.05\n0\n200.0\n3\n10.5\n9.2\n0.15\n1.26\n",
       "\"Experimental conditions.txt\", line 2: the output interval of stage one is 0; it must "
       "be a positive finite number"},
      {"infinite output interval", "0.05\n240.0\nInf\n3\n10.5\n9.2\n0.15\n1.26\n",
       "\"Experimental conditions.txt\", line 3: the output interval of stage two is inf; it "
       "must be a positive finite number"},
      {"NaN model value", "0.05\n240.0\n200.0\n3\n10.5\nnan\n0.15\n1.26\n",
       "\"Experimental conditions.txt\", line 6: pPos is nan; it must be a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Simulation s(0);
    s.folder.write("Experimental conditions.txt", c.conditions);
    InFolder in(s.folder.dir());
    SimulationInputs inputs;
    auto e = readSimulationInputs(kRows, inputs);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->text(), c.message);
  }
}

}  // namespace
}  // namespace vrfb::cell
