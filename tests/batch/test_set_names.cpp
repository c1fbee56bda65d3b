// The sets of a batch folder and their natural order.
#include <gtest/gtest.h>

#include <algorithm>

#include "batch/batch_folder.h"
#include "batch/set_names.h"

namespace vrfb::test {
namespace {

TEST(SetNames, NaturalOrderComparesRunsOfDigitsAsNumbers) {
  // Each name before the next.
  const std::vector<std::string> ordered = {"", "a", "a0", "a1", "a01", "a2", "a9", "a10",
                                            "a10b", "a11", "ab", "b", "cycle-2", "cycle-10",
                                            "cycle-10-2", "cycle-10-10", "x100000000000000000000",
                                            "x200000000000000000000"};
  // Checking each pair both ways, and each name against itself, demands a strict order: "a1" and
  // "a01" have equal numbers yet must not tie. The last two numbers are too large for a 64-bit
  // integer.
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    for (std::size_t j = 0; j < ordered.size(); ++j) {
      EXPECT_EQ(batch::naturalLess(ordered[i], ordered[j]), i < j) << ordered[i] << " " << ordered[j];
    }
  }
}

TEST(SetNames, TheSetsAreTheSubfoldersWithMeasuredVoltages) {
  ScratchFolder f;
  copySeries(f);
  const fs::path dir = f.dir() / "series";
  // It gets a voltage file too, so only its leading dot can keep it out of the sets.
  fs::create_directory(dir / ".hidden");
  writeFile(dir / ".hidden" / "Voltage data.txt", "3\n");
  // A relative link target resolves from the link's own folder, so this reaches series/cycle-1.
  fs::create_directory_symlink("cycle-1", dir / "linked");
  std::vector<std::string> sets;
  ASSERT_FALSE(batch::findSets(dir.string(), sets).has_value());
  std::vector<std::string> expected = kSetOrder;
  // "linked" sorts after every "cycle-" name, so it goes last.
  expected.insert(expected.end(), "linked");
  EXPECT_EQ(sets, expected);
}

}  // namespace
}  // namespace vrfb::test
