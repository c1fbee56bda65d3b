// Axis scales and their ticks: where a value lands on the page, and which
// values an axis marks and how it labels them.
//
// Nothing here knows about drawing; the renderer asks a Scale for pixel
// positions and for its ticks. Every routine is a pure function of its
// arguments, so the same range always gives the same ticks and labels.
#pragma once

#include <string>
#include <vector>

namespace vrfb::plot {

enum class ScaleKind { Linear, Log };

struct Tick {
  double value = 0;
  std::string label;  // empty for a minor tick
  bool major = true;
};

// The "nice" step for about `target` intervals over `span` (> 0): 1, 2 or 5
// times a power of ten, the smallest such step that gives at most `target`
// intervals.
double niceStep(double span, int target);

// Ticks at the multiples of niceStep(hi - lo, target) within [lo, hi]
// (lo < hi), labelled with as many decimals as the step needs. Values far
// from 1 (beyond 1e5, or below 1e-3 in magnitude) are labelled m×10ⁿ.
std::vector<Tick> linearTicks(double lo, double hi, int target);

// Ticks for a log axis over [lo, hi], 0 < lo < hi:
//   - several decades: the powers of ten (every second or fifth one when
//     there are many), labelled 10ⁿ, with unlabelled minor ticks at 2..9
//     times each power while there are few decades;
//   - one to about two decades: 1, 2 and 5 times the powers of ten (1, 2, 3
//     and 5, or every multiple, when that gives too few), the other
//     multiples as minor ticks;
//   - a narrow range without three such values: linear nice steps
//     labelled m×10ⁿ.
std::vector<Tick> logTicks(double lo, double hi, int target);

// `value` with `decimals` digits after the point, negative values with a
// minus sign (U+2212); never "−0".
std::string formatFixed(double value, int decimals);
// `value` as m×10ⁿ with n = `exponent` and `decimals` digits of the
// mantissa after the point; 0 as "0".
std::string formatScientific(double value, int exponent, int decimals);

// "10ⁿ" with superscript digits (and a superscript minus sign).
std::string powerOfTen(int exponent);

// Maps data values in [lo, hi] linearly (or linearly in log10) onto the
// pixel interval [p0, p1]; p0 > p1 is allowed (a y axis grows upward).
class Scale {
 public:
  Scale() = default;
  Scale(ScaleKind kind, double lo, double hi, double p0, double p1);

  ScaleKind kind() const { return kind_; }
  double lo() const { return lo_; }
  double hi() const { return hi_; }

  // The pixel position of v; NaN for a value a log scale cannot show
  // (zero, negative, NaN). Values outside [lo, hi] map outside [p0, p1].
  double toPixel(double v) const;
  bool shows(double v) const;  // lo <= v <= hi, and v > 0 on a log scale

  std::vector<Tick> ticks(int target) const;

 private:
  ScaleKind kind_ = ScaleKind::Linear;
  double lo_ = 0, hi_ = 1, p0_ = 0, p1_ = 1;
};

// The data range an axis shows: [lo, hi] of the values widened by `padding`
// (a fraction of the span; of the log span on a log axis). A single value,
// or none, gets a range around it. Non-finite values, and on a log axis
// non-positive ones, are ignored.
struct Range {
  double lo = 0, hi = 1;
};
Range dataRange(const std::vector<double>& values, ScaleKind kind, double padding);

}  // namespace vrfb::plot
