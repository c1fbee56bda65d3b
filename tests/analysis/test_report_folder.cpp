// The report folder's probe and its all-or-nothing write, on folders made
// for each case: what a failed write says and leaves (the earlier report,
// untouched, and no fresh folder beside it), and which names a report
// folder may hold.
#include "analysis/report_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "estimation/scratch.h"
#include "figures/figure_files.h"
#include "figures/synthetic_report.h"
#include "io/atomic_file.h"

namespace vrfb::analysis {
namespace {

using test::fileNames;
using test::InFolder;
using test::ScratchFolder;
namespace fs = std::filesystem;

const std::string kPid = std::to_string(::getpid());

// Every file the report writes is one a report folder may hold.
TEST(TheReportFolder, MayHoldEveryFileOfAReport) {
  std::vector<std::string> written = figures::reportFileNames(test::syntheticReport());
  written.push_back("report.json");
  written.push_back("fit.csv");
  for (const std::string& name : written) {
    const auto& own = reportFolderFiles();
    EXPECT_NE(std::find(own.begin(), own.end(), name), own.end()) << name;
  }
}

TEST(TheReportFolder, TheProbeLeavesNothingButTheFoldersAboveIt) {
  ScratchFolder f;
  InFolder in(f.dir());
  EXPECT_EQ(probeReportFolder("runs/today/out"), std::nullopt);
  EXPECT_EQ(fileNames("runs/today"), std::set<std::string>{});
  fs::create_directory("out");
  f.write("out/report.json", "{}\n");
  EXPECT_EQ(probeReportFolder("out"), std::nullopt);
  EXPECT_EQ(fileNames("out"), std::set<std::string>{"report.json"});
  EXPECT_EQ(fileNames("."), (std::set<std::string>{"out", "runs"}));
}

// A write that fails part-way (the third file, say) leaves the earlier
// report as it was and nothing beside it; the message names the file and
// the reason, or says what the write said.
TEST(TheReportFolder, AFailedWriteLeavesTheEarlierReport) {
  ScratchFolder f;
  InFolder in(f.dir());
  fs::create_directory("out");
  f.write("out/report.json", "earlier");
  f.write("out/profiles.svg", "earlier");
  const auto failsAtTheFigure = [](const fs::path& fresh) -> std::optional<std::string> {
    if (auto m = io::writeFileAtomically(fresh / "report.json", "new")) return m;
    if (auto m = io::writeFileAtomically(fresh / "fit.csv", "new")) return m;
    fs::create_directory(fresh / "fit.png");  // a file that cannot be written
    return io::writeFileAtomically(fresh / "fit.png", "new");
  };
  EXPECT_EQ(replaceReportFolder("out", failsAtTheFigure),
            "cannot write the report into \"out\" (fit.png: Is a directory); the report folder "
            "is left as it was");
  const auto saysSo = [](const fs::path&) -> std::optional<std::string> {
    return "cannot draw \"fit.png\" (out of memory)";
  };
  EXPECT_EQ(replaceReportFolder("out", saysSo),
            "cannot write the report into \"out\" (cannot draw \"fit.png\" (out of memory)); the "
            "report folder is left as it was");
  EXPECT_EQ(f.read("out/report.json"), "earlier");
  EXPECT_EQ(fileNames("out"), (std::set<std::string>{"profiles.svg", "report.json"}));
  EXPECT_EQ(fileNames("."), std::set<std::string>{"out"});
}

// The new report in place, by either swap; an earlier report that cannot
// be removed (something put into it during the run) is named.
TEST(TheReportFolder, TheNewReportTakesThePlaceOfTheEarlierOne) {
  ScratchFolder f;
  InFolder in(f.dir());
  const auto writes = [](const fs::path& fresh) {
    return io::writeFileAtomically(fresh / "report.json", "new");
  };
  for (io::Swap swap : {io::Swap::Exchange, io::Swap::RenameAside}) {
    fs::create_directory("out");
    f.write("out/profiles.svg", "earlier");
    EXPECT_EQ(replaceReportFolder("out/", writes, swap), std::nullopt);
    EXPECT_EQ(fileNames("out"), std::set<std::string>{"report.json"});
    EXPECT_EQ(fileNames("."), std::set<std::string>{"out"});
    fs::remove_all("out");
  }
  fs::create_directories("out/kept/inner");
  EXPECT_EQ(replaceReportFolder("out", writes),
            "cannot remove the earlier report \"out.tmp" + kPid +
                "\" (Directory not empty); \"out\" holds the new report");
  EXPECT_EQ(f.read("out/report.json"), "new");
}

// Temporary files of a run killed half-way are a report's; a report's name
// that is not a plain file is not.
TEST(TheReportFolder, LeftoversOfAKilledRunAreTakenForTheReport) {
  ScratchFolder f;
  InFolder in(f.dir());
  fs::create_directory("out");
  for (const char* name : {"report.json", "report.json.tmp12", "fit.png.tmp3-1", "trace.svg"}) {
    f.write(std::string("out/") + name, "x");
  }
  EXPECT_EQ(refuseReportFolder("out"), std::nullopt);
  EXPECT_EQ(refuseReportFolder("new/out"), std::nullopt);  // not there yet
  fs::create_symlink("out", "link");
  EXPECT_EQ(refuseReportFolder("link"), std::nullopt);
  fs::create_directory("out/fit.csv");
  EXPECT_EQ(refuseReportFolder("link"),
            "the report folder \"link\" holds \"fit.csv\", which is not a file of a report; a "
            "report replaces the folder whole, so it may hold only an earlier report");
}

}  // namespace
}  // namespace vrfb::analysis
