// Reading the run's three input files: the layouts the reader allows, and
// the values that end up in the run's stores.
#include "estimation/run_inputs.h"

#include <gtest/gtest.h>

#include "scratch.h"

namespace vrfb::estimation {
namespace {

using test::InFolder;
using test::ScratchFolder;

TEST(RunInputs, VoltageRowsSkipExtraValuesAndMayBeSplit) {
  ScratchFolder f;
  // Row 1 carries a time column, row 2 is split over two lines (the next
  // request starts after it), row 3 uses D exponents, commas, a tab and a
  // Windows line end.
  f.write("Voltage data.txt",
          "3 rows follow\n1.25 1.5 24.0\n1.3\n1.45 999\n1.35D0,\t0.14E+1\r\n");
  InFolder in(f.dir());
  RunInputs r;
  ASSERT_FALSE(readVoltageData(r).has_value());
  EXPECT_EQ(r.N, 3);
  const double expected[6] = {1.25, 1.5, 1.3, 1.45, 1.35, 1.4};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(r.measured[k], expected[k]) << k;
}

TEST(RunInputs, BoundsAndGuessReadOneRowPerLine) {
  ScratchFolder f;
  f.write("bounds.txt", "5\n1 2\n3 4 comment\n5,6\n7\t8\n9 10\n");
  // More lines than parameters: only the first five are read.
  f.write("guess.txt", "1.5 ignored\n3.5\n5.5\n7.5\n9.5\n100\n");
  InFolder in(f.dir());
  RunInputs r;
  ASSERT_FALSE(readBounds(r).has_value());
  ASSERT_FALSE(readGuess(r).has_value());
  EXPECT_EQ(r.P, 5);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(r.XLOW[k], 2 * k + 1);
    EXPECT_EQ(r.XUPP[k], 2 * k + 2);
    EXPECT_EQ(r.X[k], 2 * k + 1.5);
  }
}

TEST(RunInputs, RowCountIsCheckedBeforeAnyRowIsRead) {
  ScratchFolder f;
  // 201 rows announced, none present: the count is what is reported.
  f.write("Voltage data.txt", "201\n");
  InFolder in(f.dir());
  RunInputs r;
  auto e = readVoltageData(r);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->text(), "\"Voltage data.txt\", line 1: the row count is 201; allowed are 3 to 200 rows");
}

}  // namespace
}  // namespace vrfb::estimation

namespace vrfb::estimation {
namespace {

// The run description keeps every file as it was read, in the order read,
// byte for byte (a line end, a byte-order mark and what follows the values
// included), so that a digest of the inputs needs no second read; a second
// reading starts a new list.
TEST(RunInputs, TheDescriptionKeepsTheBytesOfEveryFileRead) {
  ScratchFolder f;
  f.copyFrom(test::fs::path(VRFB_TEST_DATA) / "small");
  f.write("guess.txt", "\xEF\xBB\xBF" "22.6204 x\r\n25.8393\n23.5367\n26.0216\n19.6247\nlater\n");
  InFolder in(f.dir());
  RunDescription d;
  for (int reading = 0; reading < 2; ++reading) {
    ASSERT_FALSE(readRunDescription(d).has_value());
    const char* const order[] = {"Voltage data.txt", "bounds.txt", "guess.txt", "daeinput.txt",
                                 "Experimental conditions.txt"};
    ASSERT_EQ(d.files.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
      EXPECT_EQ(d.files[k].path, order[k]);
      EXPECT_EQ(d.files[k].bytes, f.read(order[k])) << order[k];
    }
  }
  // Files read outside a description's reading are not added to it.
  RunInputs other;
  ASSERT_FALSE(readGuess(other).has_value());
  EXPECT_EQ(d.files.size(), 5u);
}

}  // namespace
}  // namespace vrfb::estimation
