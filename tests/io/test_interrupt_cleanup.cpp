// The cleanup on SIGINT and SIGTERM: what is registered when the signal
// comes is removed (a file; a folder with the files in it), what was
// released or never registered stays, and the process ends with 128 + the
// signal. Each interrupt runs in a child process (a death test).
#include "io/interrupt_cleanup.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "estimation/scratch.h"

namespace vrfb::io {
namespace {

namespace fs = std::filesystem;

class InterruptCleanup : public ::testing::Test {
 protected:
  fs::path file(const std::string& name) const {
    std::ofstream(dir_ / name) << "x";
    return dir_ / name;
  }
  test::ScratchFolder scratch_;
  const fs::path dir_ = scratch_.dir();
};

TEST_F(InterruptCleanup, RemovesWhatIsRegisteredAndEndsWith128PlusTheSignal) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const fs::path half = file("result.tmp1");
    const fs::path fresh = dir_ / "out.tmp1";
    fs::create_directory(fresh);
    file("out.tmp1/report.json");
    file("out.tmp1/fit.csv.tmp1");
    fs::create_directory(fresh / "empty");
    const fs::path released = file("released.tmp1");
    const fs::path complete = file("complete");
    EXPECT_EXIT(
        {
          removeLeftoversOnInterrupt();
          ScopedLeftover a(half.string(), Leftover::File);
          ScopedLeftover b(fresh.string(), Leftover::Folder);
          ScopedLeftover notMadeYet((dir_ / "later.tmp1").string(), Leftover::File);
          { ScopedLeftover c(released.string(), Leftover::File); }
          std::raise(signal);
          std::exit(0);  // not reached
        },
        ::testing::ExitedWithCode(128 + signal), "");
    EXPECT_FALSE(fs::exists(half));
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(released));
    EXPECT_TRUE(fs::exists(complete));
  }
}

// Steps that must not be cut apart run whole: the signal waits for the end
// of the held scope, and the cleanup then sees what those steps left.
TEST_F(InterruptCleanup, AHeldScopeRunsWholeBeforeTheSignalIsHandled) {
  const fs::path first = file("first.tmp1");
  const fs::path marker = dir_ / "marker";
  EXPECT_EXIT(
      {
        removeLeftoversOnInterrupt();
        ScopedLeftover a(first.string(), Leftover::File);
        {
          ScopedInterruptsHeld held;
          std::raise(SIGTERM);
          std::ofstream(marker) << "the step after the signal ran";
          a.release();  // the file is complete now: no longer removed
        }
        std::exit(0);  // not reached
      },
      ::testing::ExitedWithCode(143), "");
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_TRUE(fs::exists(first));
}

// A folder's entries go one level deep: one that holds a folder with
// entries is left, with a reason.
TEST_F(InterruptCleanup, AFolderIsRemovedWithItsEntriesOneLevelDeep) {
  fs::create_directories(dir_ / "flat" / "empty");
  file("flat/a");
  file("flat/b");
  EXPECT_TRUE(removeFolderAndEntries((dir_ / "flat").c_str()));
  EXPECT_FALSE(fs::exists(dir_ / "flat"));
  fs::create_directories(dir_ / "deep" / "inner");
  file("deep/inner/kept");
  EXPECT_FALSE(removeFolderAndEntries((dir_ / "deep").c_str()));
  EXPECT_EQ(errno, ENOTEMPTY);
  EXPECT_TRUE(fs::exists(dir_ / "deep" / "inner" / "kept"));
  EXPECT_FALSE(removeFolderAndEntries((dir_ / "missing").c_str()));
}

}  // namespace
}  // namespace vrfb::io
