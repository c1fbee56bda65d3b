// Runs of the analysis options where the simulation fails at the start
// (and, with several starts, at every start): they end as the default
// method ends on the same inputs, with the objective of a failed
// simulation at the starting point, the stop "model-failed" and one
// notice, never with a NaN reported as a success. Where other points of
// the bounds simulate, the least-squares method fits from its central
// starts instead.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "estimation/scratch.h"

namespace vrfb::test {
namespace {

const fs::path kBasic = fs::path(VRFB_EXAMPLES) / "basic";
const char* const kResult = "Estimated parameters.csv";
const std::string kPenaltyLine = " Objective Function:        10000000000000.0\n";

struct Inputs {
  const char* name;
  const char* file;      // the file changed from the example's
  const char* content;
  bool otherStartsFail;  // every Sobol start fails too
  bool centralStartsFit;  // a central start of the least-squares restarts simulates
};

const Inputs kInputs[] = {
    {"negative tolerance", "daeinput.txt", "6\n1\n-1.0e-6\n1.0e-6\n", true, false},
    {"no output times", "Experimental conditions.txt",
     "0.05\n24.0\n20.0\n0\n10.5\n9.2\n0.15\n1.26\n", true, false},
    {"a current of 1000 A", "Experimental conditions.txt",
     "1000\n24.0\n20.0\n100\n10.5\n9.2\n0.15\n1.26\n", true, false},
    {"bounds where every simulation fails", "bounds.txt",
     "5\n18.4207 18.6\n18.4207 29.9336\n18.4207 29.9336\n18.4207 29.9336\n16.1181 16.3\n",
     // Not every point of these bounds fails: the replacements of the
     // failed Sobol starts find one that simulates (the central ones fail).
     false, false},
    {"x1 and x5 on their lower bounds", "guess.txt",
     "18.4207\n25.8393\n23.5367\n26.0216\n16.1181\n", false, true},
};

void prepare(const ScratchFolder& f, const Inputs& in) {
  f.copyFrom(kBasic);
  f.write(in.file, in.content);
  if (std::string(in.file) == "bounds.txt") {
    f.write("guess.txt", "18.5\n25.8393\n23.5367\n26.0216\n16.2\n");
  }
}

TEST(FailedStart, EndsAsTheDefaultMethodWithThePenaltyAtTheStart) {
  for (const Inputs& in : kInputs) {
    ScratchFolder plain;
    prepare(plain, in);
    const RunResult base = runProgram(plain);
    ASSERT_EQ(base.status, 0) << in.name << ": " << base.err;
    const std::string result = plain.read(kResult);
    ASSERT_EQ(result.rfind(kPenaltyLine, 0), 0u) << in.name << ": " << result;

    for (const char* options : {"--method least-squares", "--method least-squares --multistart 3",
                                "--multistart 3"}) {
      const bool severalStarts = std::string(options).find("--multistart") != std::string::npos;
      if (severalStarts ? !in.otherStartsFail : in.centralStartsFit) continue;
      SCOPED_TRACE(std::string(in.name) + ", " + options);
      ScratchFolder f;
      prepare(f, in);
      const RunResult r = runProgram(f, std::string(options) + " --report out");
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out.find("NaN"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(kPenaltyLine), std::string::npos) << r.out;
      EXPECT_EQ(f.read(kResult), result);

      // One notice, and no other message on standard error.
      const std::string notice =
          severalStarts
              ? "vrfbfit: note: the simulation fails at every starting point, so no start made "
                "a fit; the result is guess.txt with the objective of a failed simulation\n"
              : "vrfbfit: note: the simulation fails at the starting point, so the method made "
                "no fit; the result is the starting point with the objective of a failed "
                "simulation\n";
      // (A sanitizer build may add its summary after it.)
      const std::string err = withoutProgress(r.err);
      EXPECT_EQ(err.find(notice), 0u) << r.err;
      EXPECT_EQ(err.find("vrfbfit:", notice.size()), std::string::npos) << r.err;

      const nlohmann::json j = nlohmann::json::parse(f.read("out/report.json"));
      EXPECT_EQ(j["objective"].get<double>(), 1.0e13);
      EXPECT_TRUE(j["sse"].is_null());
      EXPECT_TRUE(j["sigma2"].is_null());
      EXPECT_EQ(j["rows_counted"], 0);
      EXPECT_EQ(j["stop"]["reason"], "model-failed");
      // The page's summary (the table of starts is the multi-start's own).
      EXPECT_EQ(f.read("out/report.html").find("objective NaN"), std::string::npos);
    }
  }
}

// Where the start fails but other points simulate, the least-squares
// method says so and fits from the central starts: a fit, not the penalty.
TEST(FailedStart, LeastSquaresFitsFromTheCentralStartsWhereTheySimulate) {
  for (const Inputs& in : kInputs) {
    if (!in.centralStartsFit) continue;
    SCOPED_TRACE(in.name);
    ScratchFolder f;
    prepare(f, in);
    const RunResult r = runProgram(f, "--method least-squares --report out");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" The simulation fails at the starting point: fits from 16 starts of "
                         "the central half of the bounds instead"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find(kPenaltyLine), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("the simulation fails at the starting point"), std::string::npos) << r.err;
    const nlohmann::json j = nlohmann::json::parse(f.read("out/report.json"));
    EXPECT_LT(j["objective"].get<double>(), 1.0);
    EXPECT_NE(j["stop"]["reason"], "model-failed");
  }
}

}  // namespace
}  // namespace vrfb::test
