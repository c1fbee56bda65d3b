// A batch killed (SIGKILL: nothing of its own runs) at several moments:
// after each kill no record, summary or result file is half-written, and
// the runs that follow finish the batch with the same summary and records
// as a batch that was never interrupted.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "batch/batch_folder.h"
#include "support/spawn.h"

namespace vrfb::test {
namespace {

const std::vector<std::string> kArgs = {"--batch", "series", "--method", "least-squares",
                                        "--threads", "2"};

// Runs the batch in `dir`, its output thrown away; killed after `delay`
// unless that is zero. Returns the exit status, or -signal.
int runBatch(const fs::path& dir, std::chrono::milliseconds delay) {
  const pid_t pid = spawnQuietly(VRFB_BINARY, kArgs, dir);
  if (pid < 0) return -1000;
  if (delay.count() > 0) {
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
}

bool isTemporary(const std::string& name) { return name.find(".tmp") != std::string::npos; }

// Every file of the batch is whole or not there (temporary files aside).
void expectNothingHalfWritten(const fs::path& series) {
  // A batch killed early (a slow build, a loaded machine) may not have made
  // its folder yet.
  const fs::path records = series / batch::kBatchFolder;
  if (!fs::exists(records)) return;
  for (const auto& entry : fs::directory_iterator(records)) {
    const std::string name = entry.path().filename();
    if (name == "lock" || isTemporary(name)) continue;
    EXPECT_TRUE(batch::parseRecord(readFile(entry.path())).has_value()) << name;
  }
  for (const std::string& set : kSetOrder) {
    const fs::path result = series / set / "Estimated parameters.csv";
    if (!fs::exists(result)) continue;
    const std::string text = readFile(result);
    EXPECT_EQ(lines(text).size(), 7u) << set;
    EXPECT_EQ(text.back(), '\n') << set;
  }
  if (fs::exists(series / "batch.csv")) {
    EXPECT_EQ(lines(readFile(series / "batch.csv")).size(), kSetOrder.size() + 1);
  }
}

std::string recordsOf(const fs::path& series) {
  std::string all;
  for (const std::string& set : kSetOrder) all += recordFigures(series, set);
  return all;
}

TEST(InterruptedBatch, AKilledBatchLeavesNothingHalfWrittenAndTheNextRunFinishesIt) {
  ScratchFolder reference;
  copySeries(reference);
  ASSERT_EQ(runBatch(reference.dir(), {}), 7);
  const fs::path done = reference.dir() / "series";

  ScratchFolder f;
  copySeries(f);
  const fs::path series = f.dir() / "series";
  int killed = 0;
  for (int ms : {30, 250, 500, 700, 700, 700}) {
    const int status = runBatch(f.dir(), std::chrono::milliseconds(ms));
    if (status == -SIGKILL) ++killed;
    expectNothingHalfWritten(series);
  }
  EXPECT_GE(killed, 3);
  EXPECT_EQ(runBatch(f.dir(), {}), 7);
  EXPECT_EQ(summaryFigures(series), summaryFigures(done));
  EXPECT_EQ(recordsOf(series), recordsOf(done));
  for (const std::string& set : kSetOrder) {
    const fs::path result = series / set / "Estimated parameters.csv";
    EXPECT_EQ(readFile(result), readFile(done / set / "Estimated parameters.csv")) << set;
  }
  // What the killed runs left of the batch's own files is gone.
  for (const fs::path& folder : {series, series / batch::kBatchFolder}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_FALSE(isTemporary(entry.path().filename())) << entry.path();
    }
  }
}

}  // namespace
}  // namespace vrfb::test
