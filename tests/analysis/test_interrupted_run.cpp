// Runs interrupted by SIGINT or SIGTERM at many moments: whatever moment
// the signal comes, the run leaves no temporary file and no fresh report
// folder, the result file and the report folder each hold the earlier or
// the new content, whole (and a new report only after the new result), and
// the status is 128 + the signal (or 0 when the run had finished). A signal
// that comes before the program has taken its handlers (while it is being
// loaded) ends it as it ends any program; it has written nothing then.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "estimation/scratch.h"
#include "support/spawn.h"


namespace vrfb::test {
namespace {

const fs::path kSmall = fs::path(VRFB_TEST_DATA).parent_path().parent_path() / "estimation" /
                        "data" / "small";

struct Ended {
  bool exited = false;
  int status = 0;  // the exit status, or the signal that ended it
  double seconds = 0;
};

// Runs vrfbfit with `args` in `dir`, its output thrown away; with a signal,
// sends it after `delay`.
Ended runAndInterrupt(const fs::path& dir, const std::vector<std::string>& args, int signal,
                      std::chrono::microseconds delay) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = spawnQuietly(VRFB_BINARY, args, dir);
  Ended e;
  if (pid < 0) return e;
  if (signal != 0) {
    std::this_thread::sleep_for(delay);
    ::kill(pid, signal);
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  e.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  e.exited = WIFEXITED(raw);
  e.status = e.exited ? WEXITSTATUS(raw) : WTERMSIG(raw);
  return e;
}

// A working folder with the small inputs, an earlier result and, for the
// report runs, an earlier report of the least-squares method.
void prepare(const ScratchFolder& f, bool withReport) {
  f.copyFrom(kSmall);
  f.write("Estimated parameters.csv", " an earlier result\n");
  if (withReport) {
    ScratchFolder other;
    other.copyFrom(kSmall);
    EXPECT_EQ(runAndInterrupt(other.dir(), {"--method", "least-squares", "--report", "out"}, 0, {}).status, 0);
    fs::copy(other.dir() / "out", f.dir() / "out");
  }
}

const std::set<std::string> kEarlierReport = {"fit.csv", "fit.png", "fit.svg", "profiles.svg",
                                              "report.html", "report.json", "trace.svg"};
const std::set<std::string> kNewReport = {"fit.csv", "fit.png", "fit.svg", "report.html",
                                          "report.json", "trace.svg"};

struct Scenario {
  const char* what;
  std::vector<std::string> args;
  bool report;
};

TEST(InterruptedRun, LeavesTheEarlierOrTheNewFilesWholeAndNothingHalfWritten) {
  const Scenario scenarios[] = {{"the default run", {}, false},
                                {"a report", {"--report", "out"}, true}};
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    ScratchFolder earlier;
    prepare(earlier, s.report);
    const std::string earlierResult = earlier.read("Estimated parameters.csv");
    const std::string earlierReport = s.report ? earlier.read("out/report.json") : "";
    // The new result, and how long a whole run takes.
    ScratchFolder whole;
    fs::copy(earlier.dir(), whole.dir(), fs::copy_options::recursive);
    const Ended done = runAndInterrupt(whole.dir(), s.args, 0, {});
    ASSERT_EQ(done.status, 0);
    const std::string newResult = whole.read("Estimated parameters.csv");
    const std::set<std::string> names = fileNames(whole.dir());

    for (int k = 0; k <= 16; ++k) {
      const int signal = k % 2 == 0 ? SIGINT : SIGTERM;
      const auto delay = std::chrono::microseconds(static_cast<long>(done.seconds * 1.2e6 * k / 16));
      SCOPED_TRACE("signal " + std::to_string(signal) + " after " +
                   std::to_string(delay.count()) + " us");
      ScratchFolder f;
      fs::copy(earlier.dir(), f.dir(), fs::copy_options::recursive);
      const Ended e = runAndInterrupt(f.dir(), s.args, signal, delay);
      if (e.exited) {
        EXPECT_TRUE(e.status == 128 + signal || e.status == 0) << e.status;
      } else {
        EXPECT_EQ(e.status, signal);
      }
      EXPECT_EQ(fileNames(f.dir()), names);  // nothing beside the files of a run
      const std::string result = f.read("Estimated parameters.csv");
      EXPECT_TRUE(result == earlierResult || result == newResult) << result;
      if (!s.report) continue;
      const std::set<std::string> report = fileNames(f.dir() / "out");
      if (report == kEarlierReport) {
        EXPECT_EQ(f.read("out/report.json"), earlierReport);
      } else {
        EXPECT_EQ(report, kNewReport);
        EXPECT_EQ(nlohmann::json::parse(f.read("out/report.json"))["method"], "sqp");
        EXPECT_EQ(result, newResult);  // the report comes after the result
      }
    }
  }
}

}  // namespace
}  // namespace vrfb::test
