// The batch of --batch DIR end to end, on the test series: each set is
// fitted exactly as a run inside its folder (the same result file, report
// and console transcript), the broken set is recorded with its message and
// the batch goes on, a second run finds every set up to date and computes
// nothing, and the results do not depend on the thread count.
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "batch/batch_folder.h"

namespace vrfb::test {
namespace {

using nlohmann::json;

// A single run in a fresh copy of the set's folder.
struct SingleRun {
  RunResult run;
  std::string result;  // Estimated parameters.csv
  json report;         // rep/report.json, if written
};

SingleRun runInCopyOf(const std::string& set, const std::string& args) {
  ScratchFolder f;
  f.copyFrom(kSeries / set);
  SingleRun s;
  s.run = runProgram(f, args);
  s.result = f.read("Estimated parameters.csv");
  if (f.exists("rep/report.json")) s.report = json::parse(f.read("rep/report.json"));
  return s;
}

double number(const std::string& field) { return std::strtod(field.c_str(), nullptr); }

// report.json without the one field that differs from run to run.
json withoutTiming(json j) {
  j.erase("wall_time_seconds");
  return j;
}

TEST(BatchProgram, EverySetIsFittedAsARunInItsFolderAndTheBrokenSetIsRecorded) {
  ScratchFolder f;
  copySeries(f);
  const std::string options = "--method least-squares --report rep --threads 4";
  const RunResult batch = runProgram(f, "--batch series --verbose " + options);
  EXPECT_EQ(batch.status, 7) << batch.err;
  const fs::path dir = f.dir() / "series";
  const auto rows = summaryRows(dir);
  ASSERT_EQ(rows.size(), kSetOrder.size());
  std::size_t transcripts = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& set = kSetOrder[i];
    const auto& row = rows[i];
    SCOPED_TRACE(set);
    EXPECT_EQ(row.at("set"), set);
    const SingleRun single = runInCopyOf(set, options);
    if (set == kBrokenSet) {
      EXPECT_EQ(single.run.status, 1);
      EXPECT_EQ(row.at("status"), "failed");
      EXPECT_EQ(row.at("objective"), "");
      // The run's own line, the file named with the set's folder.
      const std::string prefix = "vrfbfit: \"";
      ASSERT_EQ(single.run.err.rfind(prefix, 0), 0u);
      EXPECT_EQ(row.at("message"), "\"" + set + "/" + single.run.err.substr(prefix.size(),
                                   single.run.err.size() - prefix.size() - 1));
      EXPECT_FALSE(fs::exists(dir / set / "Estimated parameters.csv"));
      continue;
    }
    ASSERT_EQ(single.run.status, 0) << single.run.err;
    EXPECT_EQ(row.at("status"), "ok");
    EXPECT_EQ(row.at("message"), "");
    EXPECT_EQ(readFile(dir / set / "Estimated parameters.csv"), single.result);
    const json report = json::parse(readFile(dir / set / "rep" / "report.json"));
    EXPECT_EQ(withoutTiming(report), withoutTiming(single.report));
    // The summary's figures are the report's, to the last bit.
    EXPECT_EQ(number(row.at("objective")), report["objective"].get<double>());
    EXPECT_EQ(std::stol(row.at("simulations")), report["simulations"].get<long>());
    const auto& names = report["coefficients"];
    for (const json& c : names) {
      const std::string n = c["name"];
      EXPECT_EQ(number(row.at("D_" + n)), c["D"].get<double>());
      EXPECT_EQ(number(row.at("rse_" + n)), c["standard_error_x"].get<double>());
      const json& profile = c["interval_profile_D"];
      EXPECT_EQ(row.at("profile_low_" + n).empty(), profile[0].is_null());
      if (!profile[0].is_null()) {
        EXPECT_EQ(number(row.at("profile_low_" + n)), profile[0].get<double>());
      }
      if (!profile[1].is_null()) {
        EXPECT_EQ(number(row.at("profile_high_" + n)), profile[1].get<double>());
      }
    }
    // Its console transcript, whole, among the others.
    EXPECT_NE(batch.out.find(single.run.out), std::string::npos);
    transcripts += single.run.out.size();
  }
  EXPECT_EQ(batch.out.size(), transcripts);
  for (const char* file : {"batch.json", "batch.html", "trend.svg", "trend.png"}) {
    EXPECT_TRUE(fs::is_regular_file(dir / file)) << file;
  }
  const json summary = json::parse(readFile(dir / "batch.json"));
  EXPECT_EQ(summary["sets_failed"], 1);
  EXPECT_EQ(summary["sets"][5]["outcome"], "failed");
  EXPECT_EQ(summary["sets"][2]["inputs"]["guess.txt"],
            runInCopyOf("cycle-3", options).report["inputs"]["guess.txt"]);
}

TEST(BatchProgram, ASecondRunFindsEverySetUpToDateAndComputesNothing) {
  ScratchFolder f;
  copySeries(f);
  const fs::path dir = f.dir() / "series";
  const RunResult first = runProgram(f, "--batch series");
  ASSERT_EQ(first.status, 7) << first.err;
  const std::string figures = summaryFigures(dir);
  const auto firstRows = summaryRows(dir);
  const std::string record = readFile(dir / ".vrfbfit-batch" / "cycle-3.json");

  const RunResult second = runProgram(f, "--batch series");
  EXPECT_EQ(second.status, 7);  // the broken set is still broken
  EXPECT_EQ(lines(second.err).front(), "vrfbfit: batch: 7 sets, 7 up to date, 0 to fit");
  EXPECT_EQ(second.err.find("\n["), std::string::npos) << second.err;  // no set fitted
  // The same summary, its wall times those of the records.
  EXPECT_EQ(summaryFigures(dir), figures);
  const auto secondRows = summaryRows(dir);
  for (std::size_t i = 0; i < secondRows.size(); ++i) {
    EXPECT_EQ(secondRows[i].at("status"), "up-to-date");
    EXPECT_EQ(secondRows[i].at("seconds"), firstRows[i].at("seconds"));
  }
  EXPECT_EQ(readFile(dir / ".vrfbfit-batch" / "cycle-3.json"), record);

  // A set whose inputs, or whose result file, changed is fitted again; so
  // is the broken set once mended; the others stay up to date.
  writeFile(dir / "cycle-3" / "guess.txt", readFile(dir / "cycle-3" / "guess.txt") + "\n");
  fs::remove(dir / "cycle-10" / "Estimated parameters.csv");
  fs::copy_file(kSeries / "cycle-1" / "bounds.txt", dir / "cycle-7" / "bounds.txt",
                fs::copy_options::overwrite_existing);
  const RunResult third = runProgram(f, "--batch series");
  EXPECT_EQ(third.status, 0) << third.err;
  std::map<std::string, std::string> status;
  for (const auto& row : summaryRows(dir)) status[row.at("set")] = row.at("status");
  EXPECT_EQ(status, (std::map<std::string, std::string>{{"cycle-1", "up-to-date"},
                                                        {"cycle-2", "up-to-date"},
                                                        {"cycle-3", "ok"},
                                                        {"cycle-4", "up-to-date"},
                                                        {"cycle-5", "up-to-date"},
                                                        {"cycle-7", "ok"},
                                                        {"cycle-10", "ok"}}));

  // Other options (the Jacobian's source among them), or --force: every set again.
  for (const char* args : {"--batch series --multistart 1",
                           "--batch series --multistart 1 --jacobian differences",
                           "--batch series --force"}) {
    const RunResult again = runProgram(f, args);
    EXPECT_EQ(again.status, 0) << again.err;
    for (const auto& row : summaryRows(dir)) EXPECT_EQ(row.at("status"), "ok") << args;
  }
}

TEST(BatchProgram, TheResultsDoNotDependOnTheThreads) {
  std::string figures[2], records[2];
  const char* threads[2] = {"1", "16"};
  for (int t = 0; t < 2; ++t) {
    ScratchFolder f;
    copySeries(f);
    const RunResult r = runProgram(f, std::string("--batch series --multistart 2 --threads ") + threads[t]);
    EXPECT_EQ(r.status, 7) << r.err;
    figures[t] = summaryFigures(f.dir() / "series", true);
    for (const std::string& set : kSetOrder) records[t] += recordFigures(f.dir() / "series", set);
  }
  EXPECT_EQ(figures[0], figures[1]);
  EXPECT_EQ(records[0], records[1]);
}

}  // namespace
}  // namespace vrfb::test
