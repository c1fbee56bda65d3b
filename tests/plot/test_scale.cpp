// Tick steps, tick values and labels, and the mapping of values to pixels,
// on tables of ranges.
#include "plot/scale.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vrfb::plot {
namespace {

// Collects the labels of the major ticks in order. Minor ticks are left out, so a test that cares
// about them has to count them itself, as the logarithmic one does.
std::vector<std::string> labels(const std::vector<Tick>& ticks) {
  std::vector<std::string> result;
  for (const Tick& t : ticks) {
    if (t.major) result.push_back(t.label);
  }
  return result;
}

// In each case the step is the smallest 1, 2 or 5 times a power of ten that is not below span /
// target. A span of 0.44 with target 5 gives 0.088, hence 0.1, and 9.0 with target 8 gives 1.125,
// hence 2.0. Rounding up keeps the number of intervals at or below the target.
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
    // The tolerance scales with the step because the expected steps run from 5e-11 to 500. One
    // absolute tolerance would be meaningless at one end or too strict at the other.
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
  // The range 0.5 to 9.5 with target 8 takes step 2, so it yields only four ticks: the target is a
  // wish, not a promised count. For 0 to 2400 the step is 500 and the ticks end at 2000, since
  // 2500 lies outside. The minus signs are the typographic character, not the ASCII hyphen, and
  // the comparison is byte for byte.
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
      // The slack allows for rounding in a tick that falls on a bound. It is relative, so at a
      // bound of 0 it vanishes and no tick may lie beyond it at all.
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
  // The last number counts the unlabelled ticks, written as a sum over decades. For 0.5 to 200
  // these are 0.5 to 0.9 (5), 2 to 9 (8), 20 to 90 (8) and 200 itself (1). For 3e-12 to 4e-11 the
  // labelled 5×10⁻¹² and 2×10⁻¹¹ drop out of the count, leaving 6 + 2.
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
      // Both bounds are positive here, so the slack can be a plain factor at any magnitude.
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
  // A negative value that rounds to zero loses its sign, so an axis never shows a negative zero.
  EXPECT_EQ(formatFixed(-0.0001, 2), "0.00");
  EXPECT_EQ(formatFixed(-1.25, 1), "−1.2");  // round half to even, like printf
  EXPECT_EQ(formatScientific(5.95e-11, -11, 2), "5.95×10⁻¹¹");
  // The second argument is the exponent to write with. At exponent -11 the mantissa of 1e-20 is
  // 1e-9, which rounds to 0.00, and the result is then a bare 0 without a power.
  EXPECT_EQ(formatScientific(1e-20, -11, 2), "0");
}

TEST(Scale, MapsValuesOntoPixelsLinearlyOrByTheirLogarithm) {
  // The low end gets the larger pixel, so pixels fall as values rise. For 1.3, half of the way
  // from 0.8 to 1.8, the result is 400 - 0.5 * 300 = 250.
  const Scale y(ScaleKind::Linear, 0.8, 1.8, 400, 100);  // upward
  EXPECT_DOUBLE_EQ(y.toPixel(0.8), 400);
  EXPECT_DOUBLE_EQ(y.toPixel(1.3), 250);
  EXPECT_DOUBLE_EQ(y.toPixel(1.8), 100);
  EXPECT_NEAR(y.toPixel(2.3), -50, 1e-9);  // outside maps outside
  EXPECT_TRUE(y.shows(1.0));
  EXPECT_FALSE(y.shows(1.9));

  // Four decades share 400 pixels, so each takes 100, and 1e-10, two decades up, lands on 250.
  const Scale x(ScaleKind::Log, 1e-12, 1e-8, 50, 450);
  EXPECT_NEAR(x.toPixel(1e-12), 50, 1e-9);
  EXPECT_NEAR(x.toPixel(1e-10), 250, 1e-9);
  EXPECT_NEAR(x.toPixel(1e-8), 450, 1e-9);
  // Zero and negative values have no logarithm. They map to NaN, which a caller must expect before
  // using the pixel.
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
  // Padding is a share of the width on each side: 1 to 3 has width 2, and 0.05 of it is 0.1. On a
  // logarithmic axis the width is counted in decades, so 0.25 of four decades adds one at each
  // end. A single value has no width and gets 10 % either side, or a factor of 2 on a logarithmic
  // axis.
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
    // The absolute term is needed where the expected bound is 0, as the relative one vanishes
    // there.
    EXPECT_NEAR(r.lo, c.lo, std::fabs(c.lo) * 1e-4 + 1e-15);
    EXPECT_NEAR(r.hi, c.hi, std::fabs(c.hi) * 1e-4 + 1e-15);
  }
}

// Ranges an axis meets when the data are degenerate: each is padded to a
// documented range, and its ticks are finite, strictly increasing, few,
// inside the range and spread over it, with distinct labels. Before the
// padding a one-ulp range ran a tick loop past 2^53 steps.
TEST(Scale, DegenerateRangesArePaddedAndGiveFewIncreasingTicks) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  // The float 0.8f widened to double differs from the double 0.8, and its lower neighbour makes
  // the narrowest range that still has two distinct ends.
  const double cutoff = static_cast<double>(0.8f);
  const double oneUlpBelow = std::nextafter(cutoff, 0.0);
  const double middle = oneUlpBelow / 2 + cutoff / 2;
  const ScaleKind lin = ScaleKind::Linear, log = ScaleKind::Log;
  struct Case {
    const char* what;
    ScaleKind kind;
    double lo, hi;
    int target;
    double paddedLo, paddedHi;  // the range the axis shows
  };
  // An unusable end is dropped and the other treated as a single value: NaN to 2 becomes 1.8 to
  // 2.2, and -1 to 5 on a logarithmic axis becomes 2.5 to 10. Ends past the limit are clipped to
  // it, and widening does not pass it either.
  const Case cases[] = {
      {"one ulp", lin, oneUlpBelow, cutoff, 5, 0.9 * middle, 1.1 * middle},
      {"no width", lin, 0.8, 0.8, 5, 0.72, 0.88},
      {"zero", lin, 0, 0, 5, -1, 1},
      {"a few ulps", lin, 1, 1 + 4 * std::numeric_limits<double>::epsilon(), 5, 0.9, 1.1},
      {"narrow far from 1", lin, 1e6, 1e6 + 1e-4, 5, 9e5, 1.1e6},
      {"width overflows", lin, -1e308, 1e308, 5, -kAxisLimit, kAxisLimit},
      {"largest doubles", lin, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), 5,
       -kAxisLimit, kAxisLimit},
      {"beyond the limit and infinite", lin, 1e300, inf, 5, 0.9 * kAxisLimit, kAxisLimit},
      {"denormal", lin, 0, 1e-320, 5, -1, 1},
      {"tiny and narrow", lin, 5e-300, 5e-300 + 1e-310, 5, -1, 1},
      {"no data (NaN)", lin, nan, nan, 5, 0, 1},
      {"no data (infinite)", lin, -inf, inf, 5, 0, 1},
      {"one NaN end", lin, nan, 2, 5, 1.8, 2.2},
      {"a huge target", lin, 0, 1, 1000000000, 0, 1},
      {"log: zero", log, 0, 0, 5, 1, 10},
      {"log: negative", log, -1, -0.5, 5, 1, 10},
      {"log: from negative", log, -1, 5, 5, 2.5, 10},
      {"log: one ulp", log, 1e-10, std::nextafter(1e-10, 1.0), 5, 5e-11, 2e-10},
      {"log: denormal", log, 1e-320, 1e-310, 5, 1 / kAxisLimit, 2 / kAxisLimit},
      {"log: huge", log, 1e-300, 1e300, 5, 1 / kAxisLimit, kAxisLimit},
      {"log: no data", log, nan, inf, 5, 1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Range r = drawableRange(c.lo, c.hi, c.kind);
    EXPECT_NEAR(r.lo, c.paddedLo, std::fabs(c.paddedLo) * 1e-4);
    EXPECT_NEAR(r.hi, c.paddedHi, std::fabs(c.paddedHi) * 1e-4);
    const Range again = drawableRange(r.lo, r.hi, c.kind);  // a drawable range stays as it is
    // Equality is exact because any drift would widen the range a little more with each pass.
    EXPECT_EQ(again.lo, r.lo);
    EXPECT_EQ(again.hi, r.hi);

    // The tick functions receive the raw ends, not r, so they must apply the same padding
    // themselves for the checks against r to hold.
    const std::vector<Tick> ticks =
        c.kind == lin ? linearTicks(c.lo, c.hi, c.target) : logTicks(c.lo, c.hi, c.target);
    // This bounds major and minor ticks together, even for the target of 1000000000.
    ASSERT_LE(ticks.size(), static_cast<std::size_t>(kMaxTickTarget + 2));
    std::set<std::string> labelled;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      ASSERT_TRUE(std::isfinite(ticks[i].value)) << i;
      if (i > 0) {
        EXPECT_GT(ticks[i].value, ticks[i - 1].value) << i;
      }
      EXPECT_GE(ticks[i].value, r.lo - 1e-9 * std::fabs(r.lo)) << i;
      EXPECT_LE(ticks[i].value, r.hi + 1e-9 * std::fabs(r.hi)) << i;
      if (ticks[i].major) {
        // The insertion reports false for a label already present, which happens when labels carry
        // too few decimals to tell neighbouring ticks apart.
        EXPECT_TRUE(labelled.insert(ticks[i].label).second) << ticks[i].label;
      }
    }
    EXPECT_GE(labelled.size(), 2u);
    EXPECT_LE(labelled.size(), static_cast<std::size_t>(std::min(c.target, kMaxTickTarget) + 2));
    // Spread over the range, in the axis's own measure.
    auto measure = [&](double v) { return c.kind == lin ? v : std::log10(v); };
    // Stops the test before front() and back() are called on an empty vector, which is undefined.
    ASSERT_FALSE(ticks.empty());
    EXPECT_GE(measure(ticks.back().value) - measure(ticks.front().value),
              (measure(r.hi) - measure(r.lo)) / 3);
  }
}

// The data range pads degenerate data the same way, whatever the padding.
TEST(Scale, DataRangeOfDegenerateDataIsDrawable) {
  const double cutoff = static_cast<double>(0.8f);
  // Four percent of a one-ulp width would change nothing visible, so the result is 0.8 with 10 %
  // either side.
  const Range oneUlp = dataRange({std::nextafter(cutoff, 0.0), cutoff, cutoff}, ScaleKind::Linear, 0.04);
  EXPECT_NEAR(oneUlp.lo, 0.72, 1e-7);
  EXPECT_NEAR(oneUlp.hi, 0.88, 1e-7);
  const Range huge = dataRange({-1e308, 1e308}, ScaleKind::Linear, 0.04);
  EXPECT_EQ(huge.lo, -kAxisLimit);
  EXPECT_EQ(huge.hi, kAxisLimit);
  // With padding 1 the range grows by its own logarithmic width, a factor of 2, at each end: 1 to
  // 2 becomes 0.5 to 4.
  const Range wild = dataRange({1.0, 2.0}, ScaleKind::Log, std::numeric_limits<double>::infinity());
  EXPECT_NEAR(std::log10(wild.lo), -std::log10(2.0), 1e-12);  // padding taken as 1
  EXPECT_NEAR(std::log10(wild.hi), 2 * std::log10(2.0), 1e-12);
  const Range denormal = dataRange({0.0, 1e-320}, ScaleKind::Linear, 0.04);
  EXPECT_EQ(denormal.lo, -1);
  EXPECT_EQ(denormal.hi, 1);
}

}  // namespace
}  // namespace vrfb::plot
