// The analysis options as a user runs them: the least-squares method on the
// small noiseless working folder, the report folder with either method, and
// the multi-start table for different thread counts.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/fit_doubts.h"
#include "estimation/scratch.h"
#include "io/free_format.h"

namespace vrfb::test {
namespace {

// Ten rows per stage, simulated without noise at these coefficients.
const fs::path kSmall = fs::path(VRFB_TEST_DATA).parent_path().parent_path() / "estimation" /
                        "data" / "small";
const double kTruth[5] = {5e-11, 1.5e-11, 3e-11, 2e-11, 1.2e-9};
const char* const kNames[5] = {"V2+", "V3+", "V4+", "V5+", "protons"};

// The five coefficients of the final report on the console.
std::vector<double> reportedCoefficients(const std::string& out) {
  std::vector<double> d;
  for (const std::string& line : lines(out)) {
    if (line.rfind(" Diffusion coefficient of ", 0) == 0) {
      d.push_back(std::strtod(line.substr(line.size() - 22).c_str(), nullptr));
    }
  }
  return d;
}

TEST(FitProgram, LeastSquaresRecoversTheNoiselessFolderAndWritesTheReport) {
  ScratchFolder f;
  f.copyFrom(kSmall);
  const RunResult r = runProgram(f, "--method least-squares --report out/run --threads 4");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<double> d = reportedCoefficients(r.out);
  ASSERT_EQ(d.size(), 5u) << r.out;
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(d[k] / kTruth[k], 1.0, 1e-3) << kNames[k];

  // The result file has the default method's seven lines, as the report shows them.
  const std::vector<std::string> result = lines(f.read("Estimated parameters.csv"));
  ASSERT_EQ(result.size(), 7u);
  EXPECT_NE(r.out.find(result[0] + "\n"), std::string::npos);
  EXPECT_NE(r.out.find(" Least-squares fit"), std::string::npos);
  EXPECT_NE(r.out.find(" Weakest direction: "), std::string::npos);

  // The report folder was created (two levels) with the document and the table.
  const nlohmann::json j = nlohmann::json::parse(f.read("out/run/report.json"));
  for (const char* key : {"version", "method", "objective", "sigma2", "rows_counted",
                          "simulations", "coefficients", "correlation", "singular_values",
                          "multistart", "inputs", "trace", "profiles"}) {
    EXPECT_TRUE(j.contains(key)) << key;
  }
  EXPECT_EQ(j["method"], "least-squares");
  EXPECT_EQ(j["rows_counted"], 18);  // row 10 of both stages is 0 against 0
  EXPECT_TRUE(j["multistart"].is_null());
  ASSERT_EQ(j["coefficients"].size(), 5u);
  for (int k = 0; k < 5; ++k) {
    const auto& c = j["coefficients"][k];
    EXPECT_EQ(c["name"], kNames[k]);
    EXPECT_NEAR(c["D"].get<double>(), std::exp(-c["x"].get<double>()), 1e-25);
    EXPECT_TRUE(c["standard_error_x"].is_number());
    EXPECT_EQ(c["interval_linear_D"].size(), 2u);
    EXPECT_EQ(c["interval_profile_D"].size(), 2u);
    EXPECT_FALSE(c["at_bound"].get<bool>());
  }
  EXPECT_EQ(j["correlation"].size(), 5u);
  EXPECT_EQ(j["singular_values"].size(), 5u);
  EXPECT_EQ(j["inputs"].size(), 5u);
  EXPECT_EQ(j["inputs"]["guess.txt"].get<std::string>().size(), 64u);

  const std::vector<std::string> table = lines(f.read("out/run/fit.csv"));
  ASSERT_EQ(table.size(), 21u);
  EXPECT_EQ(table[0], "stage,row,time,measured_voltage,simulated_voltage,residual,reached,counted");
  EXPECT_EQ(table[10].substr(0, 5), "1,10,");
  EXPECT_EQ(table[10].substr(table[10].size() - 4), ",0,0");  // not reached, not counted
}

// The two example folders with the targets of the method: on the noisy one
// an objective close to its least-squares minimum (6.64e-7) and profile
// intervals that contain the coefficients its data were made from; on the
// noiseless one those coefficients to 0.1 %.
struct Example {
  const char* folder;
  double truth[5];
  double objectiveAtMost;   // 0: not checked
  double relativeError;     // 0: not checked
  bool profilesContainTruth;
};

const Example kExamples[] = {
    {"basic", {5e-11, 1.5e-11, 3e-11, 2e-11, 1.2e-9}, 6.70e-7, 0, true},
    {"noiseless", {8e-11, 1e-11, 4e-11, 1.5e-11, 9e-10}, 0, 1e-3, false},
};

TEST(FitProgram, ExamplesReachTheTargetsOfTheMethod) {
  for (const Example& e : kExamples) {
    SCOPED_TRACE(e.folder);
    ScratchFolder f;
    f.copyFrom(fs::path(VRFB_EXAMPLES) / e.folder);
    const RunResult r = runProgram(f, "--method least-squares --report out");
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(f.read("out/report.json"));
    // The fit shows no sign of stopping short: no restarts, no doubt.
    EXPECT_TRUE(j["restarts"].is_null());
    EXPECT_TRUE(j["doubts"].is_array() && j["doubts"].empty()) << j["doubts"];
    EXPECT_EQ(r.err.find("stopped short"), std::string::npos) << r.err;
    EXPECT_LE(j["fit_simulations"].get<int>(), j["simulations"].get<int>());
    if (e.objectiveAtMost > 0) {
      EXPECT_LE(j["objective"].get<double>(), e.objectiveAtMost);
    }
    for (int k = 0; k < 5; ++k) {
      const auto& c = j["coefficients"][k];
      if (e.relativeError > 0) {
        EXPECT_NEAR(c["D"].get<double>() / e.truth[k], 1.0, e.relativeError) << kNames[k];
      }
      if (e.profilesContainTruth) {
        const auto& interval = c["interval_profile_D"];
        ASSERT_EQ(interval.size(), 2u);
        if (!interval[0].is_null()) {
          EXPECT_LE(interval[0].get<double>(), e.truth[k]) << kNames[k];
        }
        if (!interval[1].is_null()) {
          EXPECT_GE(interval[1].get<double>(), e.truth[k]) << kNames[k];
        }
      }
    }
  }
}

// The Jacobian from the sensitivities (the default) and from differences
// lead the method to the same minimum on both examples: objectives within
// 1e-6 relative, every D within 0.1 %, standard errors within 1 %, but for
// x(protons) on examples/basic, where the differences' own step error is
// 2 % (CellJacobian.StandardErrorsAreThoseOfConvergedDifferences). A
// simulation with sensitivities costs more than a plain one, and the report
// says which Jacobian its columns come from.
TEST(FitProgram, EitherJacobianReachesTheSameMinimum) {
  for (const Example& e : kExamples) {
    SCOPED_TRACE(e.folder);
    ScratchFolder f;
    f.copyFrom(fs::path(VRFB_EXAMPLES) / e.folder);
    const RunResult s = runProgram(f, "--method least-squares --report sensitivities");
    const RunResult d =
        runProgram(f, "--method least-squares --jacobian differences --report differences");
    ASSERT_EQ(s.status, 0) << s.err;
    ASSERT_EQ(d.status, 0) << d.err;
    const nlohmann::json js = nlohmann::json::parse(f.read("sensitivities/report.json"));
    const nlohmann::json jd = nlohmann::json::parse(f.read("differences/report.json"));
    EXPECT_EQ(js["options"]["jacobian"], "sensitivities");
    EXPECT_EQ(jd["options"]["jacobian"], "differences");
    EXPECT_NEAR(js["objective"].get<double>() / jd["objective"].get<double>(), 1.0, 1e-6);
    const bool basic = std::string(e.folder) == "basic";
    for (int k = 0; k < 5; ++k) {
      const auto& cs = js["coefficients"][k];
      const auto& cd = jd["coefficients"][k];
      EXPECT_NEAR(cs["D"].get<double>() / cd["D"].get<double>(), 1.0, 1e-3) << kNames[k];
      EXPECT_NEAR(cs["standard_error_x"].get<double>() / cd["standard_error_x"].get<double>(),
                  1.0, basic && k == 4 ? 0.025 : 0.01)
          << kNames[k];
      EXPECT_EQ(js["jacobian_columns"][k]["difference"], "sensitivity");
      EXPECT_EQ(js["jacobian_columns"][k]["step_x"], 0.0);
      EXPECT_EQ(jd["jacobian_columns"][k]["difference"], "central");
    }
    // Work in plain simulations: the differences' simulations are all
    // plain; among the sensitivities' some are not.
    EXPECT_EQ(jd["work"]["plain_simulations"].get<double>(), jd["simulations"].get<double>());
    EXPECT_EQ(jd["work"]["fit_plain_simulations"].get<double>(),
              jd["fit_simulations"].get<double>());
    EXPECT_GT(js["work"]["plain_simulations"].get<double>(), js["simulations"].get<double>());
    EXPECT_GT(js["work"]["fit_plain_simulations"].get<double>(),
              js["fit_simulations"].get<double>());
    EXPECT_LE(js["work"]["fit_plain_simulations"].get<double>(),
              js["work"]["plain_simulations"].get<double>());
  }
}

// A fit that ends with a coefficient on its bound (the small folder's
// D(V5+), 2e-11, lies outside a bound of x4 at 24, D 3.8e-11) gets restarts
// from the central part of the box, which end there too: the method says
// once on standard error that it may have stopped short, and the report
// and its page say why.
TEST(FitProgram, AFitThatMayHaveStoppedShortSaysSoOnceAndInTheReport) {
  ScratchFolder f;
  f.copyFrom(kSmall);
  f.write("bounds.txt",
          "5\n18.4207 29.9336\n18.4207 29.9336\n18.4207 29.9336\n18.4207 24.0\n"
          "16.1181 25.3284\n");
  f.write("guess.txt", "22.6204\n25.8393\n23.5367\n23.5\n19.6247\n");
  const RunResult r = runProgram(f, "--method least-squares --report out --threads 2");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string note = "vrfbfit: note: the fit may have stopped short of the minimum: ";
  EXPECT_EQ(r.err.find(note), 0u) << r.err;
  EXPECT_EQ(r.err.find("vrfbfit:", 1), std::string::npos) << r.err;
  ASSERT_NE(r.err.find('\n'), std::string::npos) << r.err;
  // One line (a sanitizer build may add its summary after it).
  const std::string line = r.err.substr(0, r.err.find('\n') + 1);
  EXPECT_NE(r.err.find("D(V5+) is on a bound"), std::string::npos) << r.err;
  // The misfit the bound forces runs in stretches of one sign too.
  EXPECT_NE(r.out.find(" The fit shows signs of stopping short of the minimum (D(V5+) is on a "
                       "bound; the residuals change sign between only "),
            std::string::npos) << r.out;

  const nlohmann::json j = nlohmann::json::parse(f.read("out/report.json"));
  ASSERT_TRUE(j["restarts"].is_object());
  EXPECT_GE(j["restarts"]["starts"].get<int>(), 1);
  EXPECT_LE(j["restarts"]["starts"].get<int>(), analysis::kRestarts);
  ASSERT_EQ(j["restarts"]["signs"].size(), 2u);
  EXPECT_EQ(j["restarts"]["signs"][0], "D(V5+) is on a bound");
  bool atBound = false;
  for (const auto& d : j["doubts"]) {
    atBound = atBound || (d["reason"] == "at-bound" && d["text"] == "D(V5+) is on a bound");
  }
  EXPECT_TRUE(atBound) << j["doubts"];
  // The fit's simulations (the restarts' included) are counted apart from
  // the uncertainty's and the profiles'.
  EXPECT_LT(j["fit_simulations"].get<int>(), j["simulations"].get<int>());
  // The page's warnings show the same text as standard error.
  const std::string text = line.substr(std::string("vrfbfit: note: ").size());
  EXPECT_NE(f.read("out/report.html").find(text.substr(0, text.size() - 1)), std::string::npos);
}

TEST(FitProgram, ReportWithTheDefaultMethodLeavesItsConsoleAndResultAsTheyAre) {
  ScratchFolder plain, reported;
  plain.copyFrom(kSmall);
  reported.copyFrom(kSmall);
  const RunResult a = runProgram(plain);
  const RunResult b = runProgram(reported, "--report out");
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(b.out, a.out);
  EXPECT_EQ(reported.read("Estimated parameters.csv"), plain.read("Estimated parameters.csv"));
  const nlohmann::json j = nlohmann::json::parse(reported.read("out/report.json"));
  EXPECT_EQ(j["method"], "sqp");
  EXPECT_FALSE(j["trace"].empty());
  EXPECT_TRUE(j["profiles"].is_null());
  EXPECT_TRUE(j["coefficients"][0]["standard_error_x"].is_null());
}

// A start outside the bounds is moved onto the bound with one notice,
// whichever way the fit starts from it: as the default run says it.
TEST(FitProgram, AStartOutsideTheBoundsIsMovedWithItsNoticeByEveryMethod) {
  const std::string notice =
      "vrfbfit: note: the starting value 30.5 of x1 is above its upper bound 29.9336; the "
      "estimation starts from the bound\n";
  for (const char* options : {"", "--method least-squares", "--multistart 1", "--report out"}) {
    SCOPED_TRACE(options);
    ScratchFolder f;
    f.copyFrom(kSmall);
    f.write("guess.txt", "30.5\n25.8393\n23.5367\n26.0216\n19.6247\n");
    const RunResult r = runProgram(f, options);
    ASSERT_EQ(r.status, 0) << r.err;
    // The notice first and once (a sanitizer build may add its summary;
    // the least-squares method may add its note that the fit may have
    // stopped short of the minimum, which is not about the start).
    const std::string err = withoutProgress(r.err);
    EXPECT_EQ(err.find(notice), 0u) << r.err;
    const std::size_t next = err.find("vrfbfit:", notice.size());
    if (next != std::string::npos) {
      EXPECT_EQ(err.find("vrfbfit: note: the fit may have stopped short", next), next) << r.err;
      EXPECT_EQ(err.find("vrfbfit:", next + 1), std::string::npos) << r.err;
    }
  }
}

TEST(FitProgram, SqpStartAtTheGuessEndsWhereTheDefaultRunEnds) {
  ScratchFolder plain, started;
  plain.copyFrom(kSmall);
  started.copyFrom(kSmall);
  const RunResult a = runProgram(plain, "--report out");
  const RunResult b = runProgram(started, "--multistart 1 --report out --threads 2");
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  const nlohmann::json ja = nlohmann::json::parse(plain.read("out/report.json"));
  const nlohmann::json jb = nlohmann::json::parse(started.read("out/report.json"));
  const nlohmann::json* guess = nullptr;
  for (const auto& row : jb["multistart"]["table"]) {
    if (row["start"] == 0) guess = &row;
  }
  ASSERT_NE(guess, nullptr);
  // The same point and objective to the last bit, after as many iterations.
  EXPECT_EQ((*guess)["objective"].get<double>(), ja["objective"].get<double>());
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ((*guess)["x"][k].get<double>(), ja["coefficients"][k]["x"].get<double>()) << k;
  }
  EXPECT_EQ((*guess)["iterations"], ja["iterations"]);
  EXPECT_EQ((*guess)["stop_text"], ja["stop"]["text"]);
}

TEST(FitProgram, MultistartTableIsTheSameForAnyThreadCount) {
  std::string first;
  for (const char* threads : {"1", "3"}) {
    ScratchFolder f;
    f.copyFrom(kSmall);
    const RunResult r =
        runProgram(f, std::string("--method least-squares --multistart 2 --threads ") + threads);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" Multi-start: 3 starts"), std::string::npos) << r.out;
    if (first.empty()) {
      first = r.out;
    } else {
      EXPECT_EQ(r.out, first);
    }
  }
}

// The files of a report folder after a run of each method on the small folder.
const std::set<std::string> kSqpReport = {"fit.csv", "fit.png", "fit.svg", "report.html",
                                          "report.json", "trace.svg"};
const std::set<std::string> kLeastSquaresReport = {"fit.csv",      "fit.png",     "fit.svg",
                                                   "profiles.svg", "report.html", "report.json",
                                                   "trace.svg"};

// Every report folder the program refuses, with its one line, before it has
// read or written anything: the result file and every folder as they were.
struct Refusal {
  const char* what;
  std::function<void(const ScratchFolder&)> setUp;
  std::function<std::string(const ScratchFolder&)> folder;  // the --report value
  int status;
  std::function<std::string(const ScratchFolder&)> message;  // without "vrfbfit: " and the line end
};

std::function<std::string(const ScratchFolder&)> is(std::string text) {
  return [text](const ScratchFolder&) { return text; };
}
void nothing(const ScratchFolder&) {}
const std::string kOwn = "; a report needs a folder of its own";
const std::string kForeign =
    ", which is not a file of a report; a report replaces the folder whole, so it may hold only "
    "an earlier report";
const std::string kLong(300, 'a');

const Refusal kRefusals[] = {
    {"the working folder", nothing, is("."), 2, is("the report folder \".\" is the working folder" + kOwn)},
    {"the working folder by its absolute path", nothing,
     [](const ScratchFolder& f) { return f.dir().string(); }, 2,
     [](const ScratchFolder& f) {
       return "the report folder " + io::quoted(f.dir().string()) + " is the working folder" + kOwn;
     }},
    {"the working folder from its parent", nothing, is("../work/"), 2,
     is("the report folder \"../work/\" is the working folder" + kOwn)},
    {"a link to the working folder", [](const ScratchFolder& f) { fs::create_symlink(".", f.dir() / "here"); },
     is("here"), 2, is("the report folder \"here\" is the working folder" + kOwn)},
    {"an input file", nothing, is("./guess.txt"), 2,
     is("the report folder \"./guess.txt\" is the input file \"guess.txt\"" + kOwn)},
    {"an input file by its absolute path", nothing,
     [](const ScratchFolder& f) { return (f.dir() / "Voltage data.txt").string(); }, 2,
     [](const ScratchFolder& f) {
       return "the report folder " + io::quoted((f.dir() / "Voltage data.txt").string()) +
              " is the input file \"Voltage data.txt\"" + kOwn;
     }},
    {"a link to an input file",
     [](const ScratchFolder& f) { fs::create_symlink("daeinput.txt", f.dir() / "settings"); },
     is("settings"), 2, is("the report folder \"settings\" is the input file \"daeinput.txt\"" + kOwn)},
    {"the result file before there is one",
     [](const ScratchFolder& f) { fs::remove(f.dir() / "Estimated parameters.csv"); },
     is("Estimated parameters.csv"), 2,
     is("the report folder \"Estimated parameters.csv\" is the result file \"Estimated "
        "parameters.csv\"" + kOwn)},
    {"the result file", nothing, is("./Estimated parameters.csv"), 2,
     is("the report folder \"./Estimated parameters.csv\" is the result file \"Estimated "
        "parameters.csv\"" + kOwn)},
    {"a file", [](const ScratchFolder& f) { f.write("notes.txt", "mine\n"); }, is("notes.txt"), 2,
     is("the report folder \"notes.txt\" exists and is not a folder")},
    {"a folder with a file of the user's",
     [](const ScratchFolder& f) {
       fs::create_directory(f.dir() / "out");
       f.write("out/report.json", "{}\n");
       f.write("out/zz.txt", "mine\n");
       f.write("out/notes.txt", "mine\n");
     },
     is("out"), 2, is("the report folder \"out\" holds \"notes.txt\"" + kForeign)},
    {"a folder in the place of a figure",
     [](const ScratchFolder& f) { fs::create_directories(f.dir() / "out" / "profiles.svg" / "x"); },
     is("out"), 2, is("the report folder \"out\" holds \"profiles.svg\"" + kForeign)},
    {"a link in the place of a figure",
     [](const ScratchFolder& f) {
       fs::create_directory(f.dir() / "out");
       fs::create_symlink("../guess.txt", f.dir() / "out" / "fit.svg");
     },
     is("out/"), 2, is("the report folder \"out/\" holds \"fit.svg\"" + kForeign)},
    {"a hidden file", [](const ScratchFolder& f) {
       fs::create_directory(f.dir() / "out");
       f.write("out/.keep", "");
     },
     is("out"), 2, is("the report folder \"out\" holds \".keep\"" + kForeign)},
    {"long names, cut",
     [](const ScratchFolder& f) {
       fs::create_directory(f.dir() / std::string(60, 'd'));
       f.write(std::string(60, 'd') + "/" + std::string(60, 'e'), "");
     },
     is(std::string(60, 'd')), 2,
     is("the report folder \"" + std::string(40, 'd') + "...\" holds \"" + std::string(40, 'e') +
        "...\"" + kForeign)},
    // Found once the inputs are read, before anything is computed.
    {"a file on the way", nothing, is("guess.txt/report"), 3,
     is("cannot write into the report folder \"guess.txt/report\" (Not a directory)")},
    {"a name too long", nothing, is(kLong), 3,
     is("cannot write into the report folder \"" + kLong.substr(0, 40) +
        "...\" (File name too long)")},
    {"a path too long", nothing,
     is([] {
       std::string p;
       for (int k = 0; k < 420; ++k) p += "abcdefghi/";
       return p + "x";
     }()),
     3, is("cannot write into the report folder \"abcdefghi/abcdefghi/abcdefghi/abcdefghi/...\" (File "
           "name too long)")},
};

// The folders and files below the working folder, with their contents.
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> t;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), dir).string();
    t[name] = it->is_symlink() ? "-> " + fs::read_symlink(it->path()).string()
              : it->is_regular_file() ? readFile(it->path()) : "/";
  }
  return t;
}

TEST(FitProgram, ReportFoldersThatAreRefusedBeforeAnythingIsComputed) {
  for (const Refusal& c : kRefusals) {
    SCOPED_TRACE(c.what);
    ScratchFolder f;
    f.copyFrom(kSmall);
    f.write("Estimated parameters.csv", " an earlier result\n");
    c.setUp(f);
    const auto before = tree(f.dir());
    const RunResult r = runProgram(f, "--method least-squares --report '" + c.folder(f) + "'");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "vrfbfit: " + c.message(f) + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tree(f.dir()), before);
  }
}

// Permissions only block a user other than root: a report folder, or the
// folder it lies in, without write permission stops the run before it
// computes.
TEST(FitProgram, AReportFolderWithoutWritePermission) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes regardless of permissions";
  ScratchFolder f;
  f.copyFrom(kSmall);
  f.write("Estimated parameters.csv", " an earlier result\n");
  fs::create_directories(f.dir() / "locked" / "out");
  for (const char* locked : {"locked/out", "locked"}) {
    SCOPED_TRACE(locked);
    fs::permissions(f.dir() / locked, fs::perms::owner_read | fs::perms::owner_exec);
    const RunResult r = runProgram(f, "--report locked/out");
    fs::permissions(f.dir() / locked, fs::perms::owner_all);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "vrfbfit: cannot write into the report folder \"locked/out\" (Permission denied)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(f.read("Estimated parameters.csv"), " an earlier result\n");
    EXPECT_EQ(fileNames(f.dir() / "locked"), std::set<std::string>{"out"});
  }
}

// A report folder holds one run's report: the next report replaces it
// whole (a figure the new run does not draw goes too), and temporary files
// of an earlier run killed half-way are taken for the report's. Nothing is
// left beside it.
TEST(FitProgram, AReportReplacesTheEarlierReportWhole) {
  ScratchFolder f;
  f.copyFrom(kSmall);
  ASSERT_EQ(runProgram(f, "--method least-squares --report out").status, 0);
  EXPECT_EQ(fileNames(f.dir() / "out"), kLeastSquaresReport);
  f.write("out/report.json.tmp123", "half");
  f.write("out/fit.svg.tmp77-2", "half");
  const std::set<std::string> before = fileNames(f.dir());
  const RunResult r = runProgram(f, "--report out");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fileNames(f.dir() / "out"), kSqpReport);
  EXPECT_EQ(nlohmann::json::parse(f.read("out/report.json"))["method"], "sqp");
  EXPECT_EQ(fileNames(f.dir()), before);
}

// A folder name that is not UTF-8 is written into report.json with U+FFFD
// for the bad byte, and the document stays valid UTF-8 JSON.
TEST(FitProgram, AReportFolderNameThatIsNotUtf8) {
  ScratchFolder f;
  f.copyFrom(kSmall);
  const RunResult r = runProgram(f, "--report 'out\xff'");
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(f.read("out\xff/report.json"));
  EXPECT_EQ(j["options"]["arguments"], nlohmann::json::array({"--report", "out\xEF\xBF\xBD"}));
}

// A thread the system will not create (here: a cap on the address space
// that leaves room for some dozen thread stacks) ends the run before it
// computes, with one line, and the earlier result whole.
TEST(FitProgram, AThreadThatCannotBeCreatedEndsTheRunBeforeItComputes) {
  ScratchFolder f;
  f.copyFrom(kSmall);
  f.write("Estimated parameters.csv", " an earlier result\n");
  const std::string cap = "ulimit -v 600000 && ";
  // Where the cap keeps the program from starting at all (a sanitizer's
  // shadow memory), there is nothing to see.
  if (std::system((cap + "'" VRFB_BINARY "' --version >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "the program does not start under an address-space cap";
  }
  const fs::path err = f.root() / "capped-stderr.txt";
  const std::string command = "cd '" + f.dir().string() + "' && " + cap + "'" VRFB_BINARY
                              "' --uncertainty --threads 1024 --report out >/dev/null 2>'" +
                              err.string() + "'";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(raw != -1 && WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 6);
  EXPECT_TRUE(std::regex_match(readFile(err),
                               std::regex("vrfbfit: cannot create thread [0-9]+ of 1024 \\(Resource "
                                          "temporarily unavailable\\); give fewer threads with "
                                          "--threads N\n")))
      << readFile(err);
  EXPECT_EQ(f.read("Estimated parameters.csv"), " an earlier result\n");
  EXPECT_FALSE(f.exists("out"));
}

}  // namespace
}  // namespace vrfb::test
