// The pieces of the two-stage simulation that need no integration: the
// hand-over of the state between the stages, the initial state of stage one
// and the root functions.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "cell/handover.h"
#include "cell/initial_states.h"
#include "cell/stage_callbacks.h"
#include "io/free_format.h"

namespace vrfb::cell {
namespace {

// The value a written record gives back: the value rounded to 15
// significant digits.
double rounded15(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", v);
  return std::strtod(buf, nullptr);
}

TEST(Handover, StateComesBackRoundedTo15Digits) {
  // Fixed-point and exponent layouts, a value that rounds up in the 15th
  // digit, and a negative one.
  const double y[7] = {93.346140172798584, 0.0094110452522839405, 5.8046983105206298e-5,
                       0.099999999999999995, 8073.7134216219774, -8128.6566857385405,
                       1.700000047683716};
  Handover h;
  h.store(y);
  EXPECT_EQ(h.record(), io::record({y[0], y[1], y[2], y[3], y[4], y[5], y[6]}));
  double back[7] = {};
  ASSERT_TRUE(h.take(back));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(back[i], rounded15(y[i])) << i;
  EXPECT_TRUE(h.empty());
}

TEST(Handover, LatestStoreWinsAndAnEmptyRecordLeavesTheState) {
  const double first[7] = {1, 2, 3, 4, 5, 6, 7};
  const double second[7] = {7, 6, 5, 4, 3, 2, 1};
  Handover h;
  double y[7] = {9, 9, 9, 9, 9, 9, 9};
  EXPECT_FALSE(h.take(y));  // nothing stored: as after a stage one without output times
  for (double v : y) EXPECT_EQ(v, 9.0);
  h.store(first);
  h.store(second);
  ASSERT_TRUE(h.take(y));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(y[i], second[i]);
  EXPECT_FALSE(h.take(y));  // taken once
}

TEST(InitialStates, StageOneStartsFromTheFixedState) {
  double y[7] = {};
  IC1S(y, nullptr);
  const double expected[7] = {0.001, 93.9, 99.9, 0.001, 8000.0, 8000.0, 1.1};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(y[i], expected[i]) << i;
}

TEST(RootFunctions, VanishAtTheSinglePrecisionCutoffs) {
  double y[7] = {0, 0, 0, 0, 0, 0, 1.7f};
  double r = 1;
  RTX2(7, 0.0, y, nullptr, 1, &r, nullptr, nullptr, nullptr);
  EXPECT_EQ(r, 0.0);
  y[6] = 1.7;  // the double 1.7 lies below the cut-off
  RTX2(7, 0.0, y, nullptr, 1, &r, nullptr, nullptr, nullptr);
  EXPECT_LT(r, 0.0);
  y[6] = 0.8f;
  RTX211(7, 0.0, y, nullptr, 1, &r, nullptr, nullptr, nullptr);
  EXPECT_EQ(r, 0.0);
  y[6] = 1.0;
  RTX211(7, 0.0, y, nullptr, 1, &r, nullptr, nullptr, nullptr);
  EXPECT_EQ(r, 1.0 - 0.800000011920928955078125);
}

}  // namespace
}  // namespace vrfb::cell
