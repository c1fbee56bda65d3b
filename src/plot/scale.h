// Axis scales and their ticks: where a value lands on the page, and which
// values an axis marks and how it labels them.
//
// Nothing here knows about drawing; the renderer asks a Scale for pixel
// positions and for its ticks. Every routine is a pure function of its
// arguments, so the same range always gives the same ticks and labels, and
// none can fail: any range, however degenerate (no width, a few units in
// the last place, beyond what a double can span, denormal, NaN or infinite
// ends, non-positive on a log axis), is first made drawable (see
// drawableRange), and the number of ticks is bounded by the target, which
// is taken between 1 and kMaxTickTarget.
#pragma once

#include <string>
#include <vector>

namespace vrfb::plot {

enum class ScaleKind { Linear, Log };

// Ends of an axis lie within ±kAxisLimit (on a log axis within
// [1/kAxisLimit, kAxisLimit]): values beyond it lie off the axis. The limit
// keeps every span, and every tick step of the narrowest range allowed, a
// normal finite number.
inline constexpr double kAxisLimit = 1e290;
// A range narrower than this fraction of its larger end's magnitude (on a
// linear axis also one narrower than 1/kAxisLimit) is too narrow for ticks
// that tell its values apart: it is shown as the one value in its middle.
inline constexpr double kNarrowestRelativeSpan = 1e-9;
// The most intervals between ticks that may be asked for.
inline constexpr int kMaxTickTarget = 100;

struct Tick {
  double value = 0;
  std::string label;  // empty for a minor tick
  bool major = true;
};

// The data range an axis shows, [lo, hi] with lo < hi.
struct Range {
  double lo = 0, hi = 1;
};

// The range an axis can show for the ends lo and hi: the same range when it
// is drawable, otherwise padded so:
//   - an end that is not a finite number (on a log axis: not a positive
//     finite number) is no end: with none left the range is [0, 1] (on a
//     log axis [1, 10]), with one left that value alone;
//   - ends beyond the limit are moved onto it (±kAxisLimit; on a log axis
//     1/kAxisLimit and kAxisLimit);
//   - a range whose upper end is not above its lower end is its lower end
//     alone; one narrower than kNarrowestRelativeSpan of its larger end's
//     magnitude (on a linear axis also one narrower than 1/kAxisLimit) is
//     the value in its middle alone;
//   - a value v alone gets ±10 % of it, or ±1 where that would still be too
//     narrow (v = 0 and |v| below 5·10⁻²⁹⁰); on a log axis a factor 2
//     (10^±0.30103) on either side; then the limit as above.
// A drawable range is finite, lo < hi, and gives ticks at most
// kMaxTickTarget + 2 in number, finite, strictly increasing and with
// distinct labels.
Range drawableRange(double lo, double hi, ScaleKind kind);

// The "nice" step for about `target` intervals over `span` (a positive
// finite number): 1, 2 or 5 times a power of ten, the smallest such step
// that gives at most `target` intervals. NaN for any other span.
double niceStep(double span, int target);

// Ticks at the multiples of niceStep(hi - lo, target) within [lo, hi]
// (padded by drawableRange first when it is not drawable), labelled with as
// many decimals as the step needs. Values far from 1 (beyond 1e5, or below
// 1e-3 in magnitude) are labelled m×10ⁿ.
std::vector<Tick> linearTicks(double lo, double hi, int target);

// Ticks for a log axis over [lo, hi] (padded by drawableRange first when it
// is not drawable):
//   - several decades: the powers of ten (every second, fifth, tenth ...
//     one when there are many), labelled 10ⁿ, the others as unlabelled
//     minor ticks while every tenth one or more is labelled, and minor
//     ticks at 2..9 times each power while there are few decades;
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

// The range an axis shows for these values: [lo, hi] of the values widened
// by `padding` (a fraction of the span, of the log span on a log axis,
// taken between 0 and 1), made drawable (drawableRange): a single value, or
// values too close together, get a range around them, none gets [0, 1] (on
// a log axis [1, 10]). Non-finite values, and on a log axis non-positive
// ones, are ignored.
Range dataRange(const std::vector<double>& values, ScaleKind kind, double padding);

}  // namespace vrfb::plot
