// Whole-file and whole-folder writes: a folder replaced through a fresh
// sibling holds the earlier content or the new one, never a mix, and
// leaves no sibling behind, by the exchange and by the two renames alike;
// the first failed file write is recorded for the caller.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "estimation/scratch.h"
#include "io/atomic_file.h"
#include "io/atomic_folder.h"

namespace vrfb::io {
namespace {

namespace fs = std::filesystem;

class AtomicWrites : public ::testing::Test {
 protected:
  static void put(const fs::path& p, const std::string& text) { test::writeFile(p, text); }
  static std::string get(const fs::path& p) { return test::readFile(p); }
  static std::set<std::string> entries(const fs::path& d) { return test::fileNames(d); }
  test::ScratchFolder scratch_;
  const fs::path dir_ = scratch_.dir();
};

TEST_F(AtomicWrites, AFolderIsReplacedWholeByEitherSwap) {
  for (Swap swap : {Swap::Exchange, Swap::RenameAside}) {
    SCOPED_TRACE(swap == Swap::Exchange ? "exchange" : "rename aside");
    const fs::path target = dir_ / "out";
    fs::create_directory(target);
    put(target / "report.json", "earlier");
    put(target / "profiles.svg", "earlier only");
    {
      FreshFolder fresh(target);
      ASSERT_EQ(fresh.error(), 0);
      EXPECT_EQ(fresh.path(), temporarySibling(target, 0));
      put(fresh.path() / "report.json", "new");
      EXPECT_EQ(get(target / "report.json"), "earlier");  // nothing seen before the swap
      EXPECT_EQ(fresh.replace(target, swap), 0);
    }
    EXPECT_EQ(entries(target), std::set<std::string>{"report.json"});
    EXPECT_EQ(get(target / "report.json"), "new");
    EXPECT_EQ(entries(dir_), std::set<std::string>{"out"});
    fs::remove_all(target);
  }
}

TEST_F(AtomicWrites, AFolderNotThereYetIsRenamedIntoPlace) {
  for (Swap swap : {Swap::Exchange, Swap::RenameAside}) {
    const fs::path target = dir_ / "new";
    {
      FreshFolder fresh(target);
      put(fresh.path() / "fit.csv", "rows");
      EXPECT_EQ(fresh.replace(target, swap), 0);
    }
    EXPECT_EQ(get(target / "fit.csv"), "rows");
    EXPECT_EQ(entries(dir_), std::set<std::string>{"new"});
    fs::remove_all(target);
  }
}

// A fresh folder that is not put in place goes with what was written into
// it; the target is untouched.
TEST_F(AtomicWrites, AFreshFolderNotPutInPlaceIsRemoved) {
  const fs::path target = dir_ / "out";
  fs::create_directory(target);
  put(target / "report.json", "earlier");
  put(dir_ / "out.tmp" += std::to_string(::getpid()), "a leftover of a killed run");
  {
    FreshFolder fresh(target);
    ASSERT_EQ(fresh.error(), 0);
    EXPECT_EQ(fresh.path(), temporarySibling(target, 1));  // the taken name is not reused
    put(fresh.path() / "report.json", "half");
  }
  EXPECT_EQ(entries(dir_), (std::set<std::string>{"out", "out.tmp" + std::to_string(::getpid())}));
  EXPECT_EQ(get(target / "report.json"), "earlier");
  FreshFolder nowhere(dir_ / "missing" / "out");
  EXPECT_EQ(nowhere.error(), ENOENT);
}

// Earlier content that cannot be removed (a folder with entries in it)
// leaves the new content in place and says where the earlier one is.
TEST_F(AtomicWrites, EarlierContentThatCannotBeRemovedIsNamed) {
  const fs::path target = dir_ / "out";
  fs::create_directories(target / "inner");
  put(target / "inner" / "kept", "x");
  FreshFolder fresh(target);
  put(fresh.path() / "report.json", "new");
  EXPECT_EQ(fresh.replace(target), ENOTEMPTY);
  EXPECT_EQ(fresh.removalLeft(), temporarySibling(target, 0));
  EXPECT_EQ(get(target / "report.json"), "new");
  EXPECT_EQ(get(fresh.removalLeft() / "inner" / "kept"), "x");
}

TEST_F(AtomicWrites, TheFirstFailedFileWriteIsRecordedForItsScope) {
  std::optional<WriteFailure> failure;
  {
    const ScopedWriteFailure record(failure);
    EXPECT_FALSE(writeFileAtomically(dir_ / "fine.txt", "x").has_value());
    EXPECT_FALSE(failure.has_value());
    const fs::path missing = dir_ / "missing" / "fit.png";
    EXPECT_EQ(writeFileAtomically(missing, "x"),
              "cannot write \"" + missing.string() + "\" (No such file or directory)");
    EXPECT_FALSE(writeFileAtomically(dir_ / "missing2" / "x", "x") == std::nullopt);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->file, missing);
    EXPECT_EQ(failure->error, ENOENT);
  }
  failure.reset();
  EXPECT_TRUE(writeFileAtomically(dir_ / "missing" / "x", "x").has_value());
  EXPECT_FALSE(failure.has_value());  // outside the scope: not recorded
}

TEST(TemporarySiblings, NamesOfOurTemporaryFilesAreRecognised) {
  const std::string pid = std::to_string(::getpid());
  EXPECT_EQ(temporarySibling("out/fit.svg", 0), "out/fit.svg.tmp" + pid);
  EXPECT_EQ(temporarySibling("out", 2), "out.tmp" + pid + "-2");
  for (const char* name : {"fit.svg.tmp1", "fit.svg.tmp123-4"}) {
    EXPECT_TRUE(isTemporarySiblingOf(name, "fit.svg")) << name;
  }
  for (const char* name : {"fit.svg", "fit.svg.tmp", "fit.svg.tmpx", "fit.svg.tmp1-", "fit.svg.tmp-1",
                           "fit.svg.tmp1-2-3", "fit.svgx.tmp1", "fit.sv.tmp1", "notes.tmp1"}) {
    EXPECT_FALSE(isTemporarySiblingOf(name, "fit.svg")) << name;
  }
}

}  // namespace
}  // namespace vrfb::io
