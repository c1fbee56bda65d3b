// The joint fit of several experiments (--experiment DIR, repeated) as a
// user runs it: what it recovers, what it writes, that one experiment "."
// is the run without the option, and the experiment folders it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "estimation/scratch.h"

namespace vrfb::test {
namespace {

using Json = nlohmann::json;

// The basic cell at 0.025, 0.05 and 0.1 A, 20 rows per stage with output
// intervals of 120 and 100 s scaled by 0.05 A / I, each simulated by the
// program (--simulate, the tolerances of its daeinput.txt) at kTruth
// without noise; the basic example's bounds and guess.
const fs::path kNoiseless = fs::path(VRFB_TEST_DATA) / "noiseless-currents";
const fs::path kThreeCurrents = fs::path(VRFB_EXAMPLES) / "three-currents";
const fs::path kSmall = fs::path(VRFB_TEST_DATA).parent_path().parent_path() / "estimation" /
                        "data" / "small";
const double kTruth[5] = {5e-11, 1.5e-11, 3e-11, 2e-11, 1.2e-9};
const char* const kNames[5] = {"V2+", "V3+", "V4+", "V5+", "protons"};
const char* const kResult = "Estimated parameters.csv";
const std::string kJoint = "--experiment I025 --experiment I050 --experiment I100";

void copyTree(const fs::path& from, const ScratchFolder& to) {
  fs::copy(from, to.dir(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

std::vector<std::string> consoleLinesStartingWith(const std::string& out, const std::string& lead) {
  std::vector<std::string> found;
  for (const std::string& line : lines(out)) {
    if (line.rfind(lead, 0) == 0) found.push_back(line);
  }
  return found;
}

TEST(JointFit, NoiselessDataOfThreeCurrentsGiveEveryCoefficientAndTheJointReport) {
  ScratchFolder f;
  copyTree(kNoiseless, f);
  const RunResult r = runProgram(f, "--method least-squares --report out --threads 4 " + kJoint);
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = Json::parse(f.read("out/report.json"));
  for (int k = 0; k < 5; ++k) {
    EXPECT_NEAR(j["coefficients"][k]["D"].get<double>() / kTruth[k], 1.0, 1e-3) << kNames[k];
  }
  // One console line per experiment, after the uncertainty.
  const std::vector<std::string> shown = consoleLinesStartingWith(r.out, " Experiment \"");
  ASSERT_EQ(shown.size(), 3u) << r.out;
  EXPECT_EQ(shown[0].rfind(" Experiment \"I025\": current 0.025 A, 34 of 40 rows counted, SSE ", 0), 0u);
  EXPECT_GT(r.out.find(shown[0]), r.out.find(" Weakest direction: "));

  EXPECT_EQ(j["weighting"], "equal");
  ASSERT_EQ(j["experiments"].size(), 3u);
  int counted = 0;
  double sse = 0;
  const char* const folders[3] = {"I025", "I050", "I100"};
  const double currents[3] = {0.025, 0.05, 0.1};
  for (int e = 0; e < 3; ++e) {
    const Json& x = j["experiments"][e];
    EXPECT_EQ(x["folder"], folders[e]);
    EXPECT_EQ(x["current"].get<double>(), currents[e]);
    EXPECT_EQ(x["N"], 20);
    EXPECT_EQ(x["weight"].get<double>(), 1.0);
    EXPECT_EQ(x["inputs"].size(), 5u);
    EXPECT_EQ(x["inputs"]["Voltage data.txt"].get<std::string>().size(), 64u);
    counted += x["rows_counted"].get<int>();
    sse += x["sse"].get<double>();
  }
  // The experiments' Voltage data differ, their shared guess does not.
  EXPECT_NE(j["experiments"][0]["inputs"]["Voltage data.txt"],
            j["experiments"][1]["inputs"]["Voltage data.txt"]);
  EXPECT_EQ(j["experiments"][0]["inputs"]["guess.txt"], j["experiments"][2]["inputs"]["guess.txt"]);
  EXPECT_EQ(counted, j["rows_counted"].get<int>());
  EXPECT_EQ(j["rows_total"], 120);
  EXPECT_EQ(j["rows_not_counted"].size(), 120u - counted);
  EXPECT_TRUE(j["rows_not_counted"][0].contains("experiment"));
  EXPECT_NEAR(sse, j["sse"].get<double>(), 1e-12 * (1 + j["sse"].get<double>()));
  EXPECT_FALSE(j.contains("design"));

  const std::vector<std::string> table = lines(f.read("out/fit.csv"));
  ASSERT_EQ(table.size(), 121u);
  EXPECT_EQ(table[0],
            "experiment,stage,row,time,measured_voltage,simulated_voltage,residual,reached,counted");
  EXPECT_EQ(table[1].rfind("\"I025\",1,1,", 0), 0u);
  EXPECT_EQ(table[120].rfind("\"I100\",2,20,", 0), 0u);
  const std::string html = f.read("out/report.html");
  EXPECT_NE(html.find("<section id=\"experiments\">"), std::string::npos);
  EXPECT_NE(html.find("id=\"figure-fit\" data-panel-rows=\"3\""), std::string::npos);

  // The same run on one thread: the same console and result.
  ScratchFolder one;
  copyTree(kNoiseless, one);
  const RunResult serial = runProgram(one, "--method least-squares --threads 1 " + kJoint);
  ASSERT_EQ(serial.status, 0) << serial.err;
  EXPECT_EQ(serial.out, r.out);
  EXPECT_EQ(one.read(kResult), f.read(kResult));
}

// I025 and I050 of the three-currents example, I050's voltages moved by
// 3 mV up and down by turns: its noise three times I025's.
void noisierSecond(const ScratchFolder& f) {
  for (const char* file : {"bounds.txt", "guess.txt", "daeinput.txt"}) {
    fs::copy_file(kThreeCurrents / file, f.dir() / file);
  }
  for (const char* e : {"I025", "I050"}) fs::copy(kThreeCurrents / e, f.dir() / e);
  const std::vector<std::string> rows = lines(f.read("I050/Voltage data.txt"));
  std::string table = rows[0] + "\n";
  for (std::size_t i = 1; i < rows.size(); ++i) {
    double v[2];
    std::sscanf(rows[i].c_str(), "%lf %lf", &v[0], &v[1]);
    const double d = i % 2 == 0 ? 0.003 : -0.003;
    char line[64];
    std::snprintf(line, sizeof line, "%.6f %.6f\n", v[0] != 0 ? v[0] + d : 0.0, v[1] != 0 ? v[1] - d : 0.0);
    table += line;
  }
  f.write("I050/Voltage data.txt", table);
}

// Under equal weights a notice names the experiments whose noise differs
// by more than a factor 2; --weighting noise weights each by one over its
// own and says so.
TEST(JointFit, NoiseThatDiffersIsNoticedAndWeighted) {
  ScratchFolder f;
  noisierSecond(f);
  const std::string two = "--method least-squares --experiment I025 --experiment I050";
  const RunResult equal = runProgram(f, two);
  ASSERT_EQ(equal.status, 0) << equal.err;
  EXPECT_EQ(equal.err.rfind("vrfbfit: note: the experiments' noise differs by more than a factor 2 "
                            "(sigma 0.982 mV in \"I025\", 3.24 mV in \"I050\"); --weighting noise "
                            "weights each experiment by its own\n",
                            0),
            0u)
      << equal.err;
  const RunResult noise = runProgram(f, two + " --weighting noise --report out");
  ASSERT_EQ(noise.status, 0) << noise.err;
  EXPECT_EQ(noise.err.find("noise differs"), std::string::npos) << noise.err;
  EXPECT_NE(noise.out.find(" Weighting each experiment by one over its noise at this fit (sigma "
                           "0.982, 3.24 mV): the fit is repeated from its result\n"),
            std::string::npos);
  const Json j = Json::parse(f.read("out/report.json"));
  EXPECT_EQ(j["weighting"], "noise");
  // The weights are one over each sigma of the first fit, which the second
  // hardly moves; the weighted residuals' sigma^2 is then near 1.
  for (const Json& e : j["experiments"]) {
    EXPECT_NEAR(e["weight"].get<double>() * e["sigma_e"].get<double>(), 1.0, 0.01) << e["folder"];
  }
  EXPECT_NEAR(j["sigma2"].get<double>(), 1.0, 0.05);
}

// The report without the keys a run with --experiment adds, and without
// what varies from run to run.
Json comparable(Json j) {
  j.erase("weighting");
  j.erase("experiments");
  j.erase("wall_time_seconds");
  j["options"].erase("arguments");
  return j;
}

TEST(JointFit, OneExperimentDotIsTheRunWithoutTheOption) {
  for (const std::string method : {"", "--method least-squares --report out"}) {
    SCOPED_TRACE(method);
    ScratchFolder plain, dot;
    plain.copyFrom(kSmall);
    dot.copyFrom(kSmall);
    const RunResult a = runProgram(plain, method);
    const RunResult b = runProgram(dot, method + " --experiment .");
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    // The console adds the experiment's line, and nothing else.
    const std::vector<std::string> shown = consoleLinesStartingWith(b.out, " Experiment \".\": ");
    ASSERT_EQ(shown.size(), 1u) << b.out;
    std::string without = b.out;
    without.erase(without.find(shown[0]), shown[0].size() + 1);
    EXPECT_EQ(without, a.out);
    EXPECT_EQ(b.err, a.err);
    EXPECT_EQ(dot.read(kResult), plain.read(kResult));
    if (method.empty()) continue;
    const Json ja = Json::parse(plain.read("out/report.json"));
    const Json jb = Json::parse(dot.read("out/report.json"));
    EXPECT_EQ(comparable(jb), comparable(ja));
    ASSERT_EQ(jb["experiments"].size(), 1u);
    EXPECT_EQ(jb["experiments"][0]["folder"], ".");
    EXPECT_EQ(jb["experiments"][0]["inputs"], ja["inputs"]);
    EXPECT_EQ(dot.read("out/fit.csv"), plain.read("out/fit.csv"));
  }
}

// Experiment folders the program does not take: one line on standard
// error, nothing on standard output, nothing written.
struct BadExperiments {
  const char* what;
  std::string args;
  int status;
  std::string message;
};

std::string fiftyOneFolders() {
  std::string args;
  for (int e = 1; e <= 51; ++e) args += " --experiment e" + std::to_string(e);
  return args;
}

const BadExperiments kBadExperiments[] = {
    {"missing folder", "--experiment A --experiment nowhere", 1,
     "vrfbfit: \"nowhere\": cannot open the experiment folder (No such file or directory)\n"},
    {"a file missing in one experiment", "--experiment A --experiment B", 1,
     "vrfbfit: \"B/Experimental conditions.txt\": cannot open the file (No such file or "
     "directory)\n"},
    {"an input error in the third experiment", "--experiment A --experiment C --experiment D", 1,
     "vrfbfit: \"D/Voltage data.txt\", line 5: expected a real number, found \"abc\"\n"},
    {"an experiment's own daeinput.txt", "--experiment E", 1,
     "vrfbfit: \"E/daeinput.txt\", line 1: ND is 5; the cell model has exactly 6 differential "
     "components (ND must be 6)\n"},
    {"the same folder twice", "--experiment A --experiment C --experiment ./A/", 2,
     "vrfbfit: the experiment folder \"./A/\" is given twice (as \"A\" and \"./A/\"); give each "
     "experiment once\n"},
    {"the same folder under a link", "--experiment A --experiment link", 2,
     "vrfbfit: the experiment folder \"link\" is given twice (as \"A\" and \"link\"); give each "
     "experiment once\n"},
    {"51 folders", fiftyOneFolders(), 2,
     "vrfbfit: the option --experiment takes 1 to 50 experiment folders, found 51\n"},
    {"a folder that is a file", "--experiment A --experiment guess.txt", 1,
     "vrfbfit: \"guess.txt\": cannot read the experiment folder (a file, not a folder)\n"},
    {"a name shown escaped", "--experiment \"$(printf 'x\\ny')\"", 1,
     "vrfbfit: \"x\\x0Ay\": cannot open the experiment folder (No such file or directory)\n"},
    {"with --batch", "--experiment A --batch sets", 2,
     "vrfbfit: the option --experiment names the experiments of one joint fit and takes no "
     "--batch\n"},
    {"with --simulate", "--experiment A --simulate", 2,
     "vrfbfit: the option --simulate runs one simulation and takes none of --experiment, "
     "--weighting and --design-currents\n"},
    {"a bad weighting", "--experiment A --weighting some", 2,
     "vrfbfit: the option --weighting takes equal or noise, found \"some\"\n"},
    {"a weighting of one experiment", "--experiment A --weighting noise", 2,
     "vrfbfit: the option --weighting weighs the experiments of a joint fit and needs two or "
     "more --experiment DIR\n"},
    {"a bad design current", "--experiment A --design-currents 0.1,-0.2", 2,
     "vrfbfit: the option --design-currents takes positive currents in A separated by commas (1 "
     "to 50 of them, such as 0.025,0.1), found \"0.1,-0.2\"\n"},
};

TEST(JointFit, BadExperimentFoldersAreRefusedBeforeAnythingIsComputed) {
  const std::string earlier = " an earlier result\n";
  for (const BadExperiments& c : kBadExperiments) {
    SCOPED_TRACE(c.what);
    ScratchFolder f;
    f.copyFrom(kSmall);
    f.write(kResult, earlier);
    for (const char* e : {"A", "B", "C", "D", "E"}) {
      fs::create_directory(f.dir() / e);
      for (const char* file : {"Voltage data.txt", "Experimental conditions.txt"}) {
        fs::copy_file(f.dir() / file, f.dir() / e / file);
      }
    }
    fs::remove(f.dir() / "B" / "Experimental conditions.txt");
    std::vector<std::string> rows = lines(f.read("D/Voltage data.txt"));
    rows[4] = "abc";
    std::string table;
    for (const std::string& row : rows) table += row + "\n";
    f.write("D/Voltage data.txt", table);
    f.write("E/daeinput.txt", "5\n1\n1.0e-6\n1.0e-6\n");
    fs::create_directory_symlink("A", f.dir() / "link");
    fs::create_directory(f.dir() / "sets");
    const std::set<std::string> before = fileNames(f.dir());
    const RunResult r = runProgram(f, c.args + " --report out");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(f.read(kResult), earlier);
    EXPECT_EQ(fileNames(f.dir()), before);
    EXPECT_EQ(fileNames(f.dir() / "A").size(), 2u);
  }
}

// The coefficients the three-currents example was made from (each
// experiment's reference.json holds the same).
std::vector<double> referenceD() {
  const Json ref = Json::parse(readFile(kThreeCurrents / "I050" / "reference.json"));
  return ref["truth"]["D"].get<std::vector<double>>();
}

// On the three-currents example (1 mV noise) the joint least-squares fit
// ends at the joint minimum, its profile intervals contain the
// coefficients the data were made from, and each standard error is at
// least 3 times below that of I050 alone.
TEST(JointFit, ThreeCurrentsPinEveryCoefficientMoreTightlyThanOne) {
  ScratchFolder joint, alone;
  copyTree(kThreeCurrents, joint);
  copyTree(kThreeCurrents / "I050", alone);
  const RunResult a = runProgram(alone, "--method least-squares --report out");
  const RunResult j = runProgram(joint, "--method least-squares --report out " + kJoint);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(j.status, 0) << j.err;
  // No message (a sanitizer build may add its summary of the run).
  EXPECT_EQ(j.err.find("vrfbfit:"), std::string::npos) << j.err;
  const Json ja = Json::parse(alone.read("out/report.json"));
  const Json jj = Json::parse(joint.read("out/report.json"));
  const std::vector<double> truth = referenceD();
  ASSERT_EQ(truth.size(), 5u);
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(kNames[k]);
    const Json& c = jj["coefficients"][k];
    const Json& interval = c["interval_profile_D"];
    ASSERT_TRUE(interval[0].is_number() && interval[1].is_number()) << interval;
    EXPECT_LE(interval[0].get<double>(), truth[k]);
    EXPECT_GE(interval[1].get<double>(), truth[k]);
    EXPECT_LE(3 * c["standard_error_x"].get<double>(),
              ja["coefficients"][k]["standard_error_x"].get<double>());
  }
  EXPECT_TRUE(jj["doubts"].empty()) << jj["doubts"];

  // The fit from the guess is at the joint least-squares minimum: eight
  // more starts over the bounds find nothing lower by a tenth of a noise
  // unit (objective times its divisor, 600 - 5, over sigma^2).
  ScratchFolder starts;
  copyTree(kThreeCurrents, starts);
  const RunResult m = runProgram(starts, "--method least-squares --multistart 8 --report out " + kJoint);
  ASSERT_EQ(m.status, 0) << m.err;
  const Json jm = Json::parse(starts.read("out/report.json"));
  double lowest = jm["objective"].get<double>();
  for (const Json& start : jm["multistart"]["table"]) {
    if (start["objective"].is_number()) lowest = std::min(lowest, start["objective"].get<double>());
  }
  const double noiseUnits = (jj["objective"].get<double>() - lowest) * 595 / jj["sigma2"].get<double>();
  EXPECT_LT(noiseUnits, 0.1);
}

// --design-currents on the basic example: lower currents add more than
// higher ones (a candidate at the example's own current, 0.05 A, repeats
// what is measured and is left out here).
TEST(JointFit, DesignRanksLowerCurrentsAboveHigherOnesForTheBasicExample) {
  ScratchFolder f;
  f.copyFrom(fs::path(VRFB_EXAMPLES) / "basic");
  const RunResult r =
      runProgram(f, "--method least-squares --design-currents 0.2,0.0125,0.1,0.025,30 --report out");
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = Json::parse(f.read("out/report.json"));
  ASSERT_TRUE(j.contains("design"));
  EXPECT_FALSE(j.contains("experiments"));  // no --experiment
  const Json& d = j["design"];
  EXPECT_EQ(d["reference_experiment"], ".");
  EXPECT_EQ(d["sigma2"].get<double>(), j["sigma2"].get<double>());
  const Json& c = d["candidates"];
  ASSERT_EQ(c.size(), 5u);
  // Ranked in the order 0.0125, 0.025, 0.1, 0.2; 30 A has no rank.
  const int expected[4][2] = {{1, 1}, {3, 2}, {2, 3}, {0, 4}};
  for (const auto& [at, rank] : expected) {
    SCOPED_TRACE(c[at]["current"].get<double>());
    EXPECT_EQ(c[at]["status"], "ok");
    EXPECT_EQ(c[at]["rank"], rank);
    EXPECT_EQ(c[at]["se_x"].size(), 5u);
    EXPECT_GT(c[at]["log_det"].get<double>(), d["today"]["log_det"].get<double>());
    for (int k = 0; k < 5; ++k) {
      EXPECT_LT(c[at]["se_x"][k].get<double>(), d["today"]["se_x"][k].get<double>());
    }
  }
  EXPECT_NE(c[4]["status"], "ok");
  EXPECT_TRUE(c[4]["rank"].is_null());
  // The candidates' output intervals are the example's (24 and 20 s) scaled by 0.05 A / I.
  EXPECT_DOUBLE_EQ(c[1]["output_intervals"][0].get<double>(), 96.0);
  EXPECT_DOUBLE_EQ(c[1]["output_intervals"][1].get<double>(), 80.0);
  EXPECT_EQ(c[1]["nout"], 100);
  for (const char* file : {"out/design.svg", "out/design.png"}) EXPECT_TRUE(f.exists(file)) << file;
  EXPECT_NE(f.read("out/report.html").find("<section id=\"design\">"), std::string::npos);
}

}  // namespace
}  // namespace vrfb::test
