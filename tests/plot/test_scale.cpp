// Tick steps, tick values and labels, and the mapping of values to pixels,
// on tables of ranges.
#include "plot/scale.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vrfb::plot {
namespace {

std::vector<std::string> labels(const std::vector<Tick>& ticks) {
  std::vector<std::string> result;
  for (const Tick& t : ticks) {
    if (t.major) result.push_back(t.label);
  }
  return result;
}

TEST(Scale, NiceStepIsOneTwoOrFiveTimesAPowerOfTen) {
  struct Case {
    double span;
    int target;
    double step;
  };
  const Case cases[] = {
      {1.0, 5, 0.2},      {10.0, 5, 2.0},   {0.44, 5, 0.1},     {2400, 5, 500},
      {7.0, 5, 2.0},      {0.002, 4, 5e-4}, {100, 10, 10},      {3.0, 5, 1.0},
      {2.24, 5, 0.5},     {1e-10, 4, 5e-11}, {9.0, 8, 2.0},     {1.0, 1, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(niceStep(c.span, c.target), c.step, c.step * 1e-12)
        << "span " << c.span << ", target " << c.target;
  }
}

TEST(Scale, LinearTicksAreMultiplesOfTheStepWithTheDecimalsItNeeds) {
  struct Case {
    double lo, hi;
    int target;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {1.28, 1.72, 5, {"1.3", "1.4", "1.5", "1.6", "1.7"}},
      {-1.12, 1.12, 5, {"−1.0", "−0.5", "0.0", "0.5", "1.0"}},
      {-0.31, 0.31, 7, {"−0.3", "−0.2", "−0.1", "0.0", "0.1", "0.2", "0.3"}},
      {0, 2400, 5, {"0", "500", "1000", "1500", "2000"}},
      {0.5, 9.5, 8, {"2", "4", "6", "8"}},
      {0.77, 1.43, 5, {"0.8", "1.0", "1.2", "1.4"}},
      // Far from 1: m×10ⁿ.
      {-1e-4, 3e-4, 5, {"−1×10⁻⁴", "0", "1×10⁻⁴", "2×10⁻⁴", "3×10⁻⁴"}},
      {2e5, 8e5, 3, {"2×10⁵", "4×10⁵", "6×10⁵", "8×10⁵"}},
      {4.1e-11, 5.9e-11, 5, {"4.5×10⁻¹¹", "5.0×10⁻¹¹", "5.5×10⁻¹¹"}},
  };
  for (const Case& c : cases) {
    const std::vector<Tick> ticks = linearTicks(c.lo, c.hi, c.target);
    EXPECT_EQ(labels(ticks), c.labels) << "range " << c.lo << " to " << c.hi;
    for (const Tick& t : ticks) {
      EXPECT_GE(t.value, c.lo - 1e-12 * std::fabs(c.lo));
      EXPECT_LE(t.value, c.hi + 1e-12 * std::fabs(c.hi));
    }
  }
}

TEST(Scale, LogTicksFollowTheNumberOfDecades) {
  struct Case {
    double lo, hi;
    int target;
    std::vector<std::string> labels;
    int minors;
  };
  const Case cases[] = {
      // Many decades: every second power of ten, no minor ticks.
      {1e-12, 1e-6, 5, {"10⁻¹²", "10⁻¹⁰", "10⁻⁸", "10⁻⁶"}, 3},
      // A few decades: every power, minor ticks at 2..9.
      {0.9e-11, 1.1e-9, 5, {"10⁻¹¹", "10⁻¹⁰", "10⁻⁹"}, 1 + 8 + 8},
      {0.5, 200, 5, {"10⁰", "10¹", "10²"}, 5 + 8 + 8 + 1},
      // About a decade: 1, 2, 5 times the powers.
      {3e-12, 4e-11, 5, {"5×10⁻¹²", "10⁻¹¹", "2×10⁻¹¹"}, 6 + 2},
      // Narrower: 1, 2, 3, 5.
      {2.2e-11, 1.2e-10, 5, {"3×10⁻¹¹", "5×10⁻¹¹", "10⁻¹⁰"}, 5},
      // Narrower still: every multiple.
      {6.5e-7, 2.3e-6, 5, {"7×10⁻⁷", "8×10⁻⁷", "9×10⁻⁷", "10⁻⁶", "2×10⁻⁶"}, 0},
      // Within one multiple: even steps of the values.
      {4.1e-11, 5.9e-11, 5, {"4.5×10⁻¹¹", "5.0×10⁻¹¹", "5.5×10⁻¹¹"}, 0},
  };
  for (const Case& c : cases) {
    const std::vector<Tick> ticks = logTicks(c.lo, c.hi, c.target);
    EXPECT_EQ(labels(ticks), c.labels) << "range " << c.lo << " to " << c.hi;
    int minors = 0;
    for (const Tick& t : ticks) {
      if (!t.major) ++minors;
      EXPECT_GE(t.value, c.lo * (1 - 1e-9));
      EXPECT_LE(t.value, c.hi * (1 + 1e-9));
    }
    EXPECT_EQ(minors, c.minors) << "range " << c.lo << " to " << c.hi;
  }
}

TEST(Scale, NumbersAndPowersOfTenAreWrittenAsOnAPlot) {
  EXPECT_EQ(powerOfTen(-11), "10⁻¹¹");
  EXPECT_EQ(powerOfTen(0), "10⁰");
  EXPECT_EQ(powerOfTen(5), "10⁵");
  EXPECT_EQ(formatFixed(-0.0001, 2), "0.00");
  EXPECT_EQ(formatFixed(-1.25, 1), "−1.2");  // round half to even, like printf
  EXPECT_EQ(formatScientific(5.95e-11, -11, 2), "5.95×10⁻¹¹");
  EXPECT_EQ(formatScientific(1e-20, -11, 2), "0");
}

TEST(Scale, MapsValuesOntoPixelsLinearlyOrByTheirLogarithm) {
  const Scale y(ScaleKind::Linear, 0.8, 1.8, 400, 100);  // upward
  EXPECT_DOUBLE_EQ(y.toPixel(0.8), 400);
  EXPECT_DOUBLE_EQ(y.toPixel(1.3), 250);
  EXPECT_DOUBLE_EQ(y.toPixel(1.8), 100);
  EXPECT_NEAR(y.toPixel(2.3), -50, 1e-9);  // outside maps outside
  EXPECT_TRUE(y.shows(1.0));
  EXPECT_FALSE(y.shows(1.9));

  const Scale x(ScaleKind::Log, 1e-12, 1e-8, 50, 450);
  EXPECT_NEAR(x.toPixel(1e-12), 50, 1e-9);
  EXPECT_NEAR(x.toPixel(1e-10), 250, 1e-9);
  EXPECT_NEAR(x.toPixel(1e-8), 450, 1e-9);
  EXPECT_TRUE(std::isnan(x.toPixel(0)));
  EXPECT_TRUE(std::isnan(x.toPixel(-1e-10)));
  EXPECT_FALSE(x.shows(0));
  EXPECT_TRUE(x.shows(5e-11));
}

TEST(Scale, DataRangeWidensTheValuesAndIgnoresWhatCannotBeShown) {
  const double nan = std::nan("");
  struct Case {
    std::vector<double> values;
    ScaleKind kind;
    double padding;
    double lo, hi;
  };
  const Case cases[] = {
      {{1.0, 3.0, nan}, ScaleKind::Linear, 0.05, 0.9, 3.1},
      {{2.0}, ScaleKind::Linear, 0.05, 1.8, 2.2},
      {{0.0}, ScaleKind::Linear, 0.05, -1.0, 1.0},
      {{}, ScaleKind::Linear, 0.05, 0.0, 1.0},
      {{1e-12, 1e-8, 0.0, -1.0}, ScaleKind::Log, 0.25, 1e-13, 1e-7},
      {{1e-10}, ScaleKind::Log, 0.25, 0.5e-10, 2e-10},
  };
  for (const Case& c : cases) {
    const Range r = dataRange(c.values, c.kind, c.padding);
    EXPECT_NEAR(r.lo, c.lo, std::fabs(c.lo) * 1e-4 + 1e-15);
    EXPECT_NEAR(r.hi, c.hi, std::fabs(c.hi) * 1e-4 + 1e-15);
  }
}

}  // namespace
}  // namespace vrfb::plot
