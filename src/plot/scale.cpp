#include "plot/scale.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "io/text_format.h"

namespace vrfb::plot {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Rounding slack when testing whether a multiple of a step lies in a range.
constexpr double kSlack = 1e-9;
// Half the log10 span around a single value on a log axis: a factor 2.
constexpr double kLogHalfSpan = 0.30103;

int floorLog10(double v) { return static_cast<int>(std::floor(std::log10(v) + kSlack)); }

// Digits after the point that a step needs (0.05 -> 2, 5 -> 0).
int decimalsFor(double step) { return std::max(0, -floorLog10(step)); }

int clampedTarget(int target, int least) { return std::clamp(target, least, kMaxTickTarget); }

const char* const kSuperscriptDigits[10] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};

// The multiples k·step within [lo, hi]. For a drawable range the count is at
// most the target + 2 and |k| stays far below 2^53, so that the values are
// distinct and increasing; the count is capped all the same, so that the
// loop is bounded whatever the arguments.
std::vector<double> multiples(double lo, double hi, double step) {
  std::vector<double> values;
  const double first = std::ceil(lo / step - kSlack);
  const double last = std::floor(hi / step + kSlack);
  const double count = last - first + 1;
  if (!(count > 0)) return values;
  const int n = static_cast<int>(std::min(count, double{kMaxTickTarget + 2}));
  for (int i = 0; i < n; ++i) values.push_back((first + i) * step);
  return values;
}

// Linear ticks labelled with a common power of ten.
std::vector<Tick> scientificTicks(double lo, double hi, int target) {
  const double step = niceStep(hi - lo, target);
  const double largest = std::max(std::fabs(lo), std::fabs(hi));
  const int exponent = floorLog10(largest);
  const int decimals = std::max(0, exponent - floorLog10(step));
  std::vector<Tick> ticks;
  for (double v : multiples(lo, hi, step)) {
    ticks.push_back({v, formatScientific(v, exponent, decimals), true});
  }
  return ticks;
}

bool usableEnd(double v, ScaleKind kind) {
  return std::isfinite(v) && (kind == ScaleKind::Linear || v > 0);
}

double limited(double v, ScaleKind kind) {
  return kind == ScaleKind::Linear ? std::clamp(v, -kAxisLimit, kAxisLimit)
                                   : std::clamp(v, 1 / kAxisLimit, kAxisLimit);
}

// Whether ticks can tell the values of [lo, hi] apart (ends within the
// limit, lo < hi). The span relative to the magnitude bounds the multiples
// of a step; on a linear axis the span must also reach 1/kAxisLimit, so that
// no step is a denormal number (on a log axis the limit does that).
bool wideEnough(double lo, double hi, ScaleKind kind) {
  const double span = hi - lo;
  if (!(span >= kNarrowestRelativeSpan * std::max(std::fabs(lo), std::fabs(hi)))) return false;
  return kind == ScaleKind::Log || span >= 1 / kAxisLimit;
}

// The range around one usable value within the limit.
Range aroundValue(double v, ScaleKind kind) {
  if (kind == ScaleKind::Log) {
    const double u = std::log10(v);
    return {limited(std::pow(10.0, u - kLogHalfSpan), kind),
            limited(std::pow(10.0, u + kLogHalfSpan), kind)};
  }
  const double half = std::fabs(v) * 0.1;
  if (wideEnough(v - half, v + half, kind)) {
    return {limited(v - half, kind), limited(v + half, kind)};
  }
  return {limited(v - 1, kind), limited(v + 1, kind)};
}

// The decades k0 to k1 about a log axis's range [lo, hi].
struct DecadeSpan {
  double lo, hi;
  int k0, k1;
  bool contains(double v) const { return v >= lo * (1 - kSlack) && v <= hi * (1 + kSlack); }
};

// Several decades: the powers of ten, labelled every `stride`-th one so that
// there are about `target` labels; the others unlabelled while they are few
// enough to tell apart, and 2..9 times each power while the decades are few.
std::vector<Tick> powerTicks(const DecadeSpan& d, int powers, int target) {
  int stride = 1;
  for (int s : {1, 2, 5, 10, 20, 50, 100, 200}) {
    stride = s;
    if ((powers + s - 1) / s <= target + 1) break;
  }
  const bool minors = powers <= 6;
  std::vector<Tick> ticks;
  for (int k = d.k0; k <= d.k1; ++k) {
    const double p = std::pow(10.0, k);
    if (d.contains(p) && k % stride == 0) {
      ticks.push_back({p, powerOfTen(k), true});
    } else if (d.contains(p) && stride <= 10) {
      ticks.push_back({p, "", false});
    }
    if (!minors) continue;
    for (int m = 2; m <= 9; ++m) {
      if (d.contains(m * p)) ticks.push_back({m * p, "", false});
    }
  }
  return ticks;
}

// One to about two decades: 1, 2 and 5 times the powers of ten, or for a
// narrower range also 3, or every multiple; the other multiples are minor
// ticks. Unset when even every multiple gives fewer than three labels.
std::optional<std::vector<Tick>> multipleTicks(const DecadeSpan& d) {
  const std::vector<std::vector<int>> sets = {{1, 2, 5}, {1, 2, 3, 5}, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
  for (const std::vector<int>& set : sets) {
    std::vector<Tick> all;
    int labelled = 0;
    for (int k = d.k0; k <= d.k1; ++k) {
      const double p = std::pow(10.0, k);
      for (int m = 1; m <= 9; ++m) {
        if (!d.contains(m * p)) continue;
        if (std::find(set.begin(), set.end(), m) == set.end()) {
          all.push_back({m * p, "", false});
          continue;
        }
        all.push_back({m * p, m == 1 ? powerOfTen(k) : std::to_string(m) + "×" + powerOfTen(k), true});
        ++labelled;
      }
    }
    if (labelled >= 3) return all;
  }
  return std::nullopt;
}

}  // namespace

Range drawableRange(double lo, double hi, ScaleKind kind) {
  const bool hasLo = usableEnd(lo, kind), hasHi = usableEnd(hi, kind);
  if (!hasLo && !hasHi) return kind == ScaleKind::Linear ? Range{0, 1} : Range{1, 10};
  if (!hasLo || !hasHi) return aroundValue(limited(hasLo ? lo : hi, kind), kind);
  lo = limited(lo, kind);
  hi = limited(hi, kind);
  if (!(hi > lo)) return aroundValue(lo, kind);
  if (!wideEnough(lo, hi, kind)) {
    // Halves first: the sum of two ends near the limit would overflow.
    const double middle = kind == ScaleKind::Linear ? lo / 2 + hi / 2 : std::sqrt(lo) * std::sqrt(hi);
    return aroundValue(middle, kind);
  }
  return {lo, hi};
}

double niceStep(double span, int target) {
  if (!(span > 0 && std::isfinite(span))) return kNaN;
  const double raw = span / clampedTarget(target, 1);
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / magnitude;
  double m = 10;
  if (f <= 1 + kSlack) {
    m = 1;
  } else if (f <= 2 + kSlack) {
    m = 2;
  } else if (f <= 5 + kSlack) {
    m = 5;
  }
  return m * magnitude;
}

std::string formatFixed(double value, int decimals) {
  std::string text = io::format("%.*f", decimals, value);
  if (text[0] == '-') {
    // A value that rounds to zero is written without a sign; others get a
    // true minus sign.
    text.erase(0, 1);
    if (text.find_first_not_of("0.") != std::string::npos) text = "−" + text;
  }
  return text;
}

std::string powerOfTen(int exponent) {
  std::string text = "10";
  if (exponent < 0) text += "⁻";
  const std::string digits = std::to_string(std::abs(exponent));
  for (char c : digits) text += kSuperscriptDigits[c - '0'];
  return text;
}

std::string formatScientific(double value, int exponent, int decimals) {
  const double mantissa = value / std::pow(10.0, exponent);
  const std::string m = formatFixed(mantissa, decimals);
  if (m.find_first_not_of("0.") == std::string::npos) return "0";
  return m + "×" + powerOfTen(exponent);
}

std::vector<Tick> linearTicks(double lo, double hi, int target) {
  const Range r = drawableRange(lo, hi, ScaleKind::Linear);
  lo = r.lo;
  hi = r.hi;
  const double largest = std::max(std::fabs(lo), std::fabs(hi));
  if (largest >= 1e5 || largest < 1e-3) return scientificTicks(lo, hi, target);
  const double step = niceStep(hi - lo, target);
  const int decimals = decimalsFor(step);
  std::vector<Tick> ticks;
  for (double v : multiples(lo, hi, step)) {
    if (std::fabs(v) < step * kSlack) v = 0;
    ticks.push_back({v, formatFixed(v, decimals), true});
  }
  return ticks;
}

std::vector<Tick> logTicks(double lo, double hi, int target) {
  const Range r = drawableRange(lo, hi, ScaleKind::Log);
  target = clampedTarget(target, 2);
  const DecadeSpan decades{r.lo, r.hi, floorLog10(r.lo), floorLog10(r.hi) + 1};
  int powers = 0;
  for (int k = decades.k0; k <= decades.k1; ++k) {
    if (decades.contains(std::pow(10.0, k))) ++powers;
  }
  if (powers >= 3) return powerTicks(decades, powers, target);
  if (std::optional<std::vector<Tick>> ticks = multipleTicks(decades)) return *ticks;
  // Less than a decade: even steps of the values themselves.
  return scientificTicks(r.lo, r.hi, target);
}

Scale::Scale(ScaleKind kind, double lo, double hi, double p0, double p1)
    : kind_(kind), lo_(lo), hi_(hi), p0_(p0), p1_(p1) {}

double Scale::toPixel(double v) const {
  double t = kNaN;
  if (kind_ == ScaleKind::Linear) {
    t = (v - lo_) / (hi_ - lo_);
  } else if (v > 0) {
    t = (std::log10(v) - std::log10(lo_)) / (std::log10(hi_) - std::log10(lo_));
  }
  return p0_ + t * (p1_ - p0_);
}

bool Scale::shows(double v) const {
  if (kind_ == ScaleKind::Log && !(v > 0)) return false;
  return v >= lo_ && v <= hi_;
}

std::vector<Tick> Scale::ticks(int target) const {
  return kind_ == ScaleKind::Linear ? linearTicks(lo_, hi_, target)
                                    : logTicks(lo_, hi_, target);
}

Range dataRange(const std::vector<double>& values, ScaleKind kind, double padding) {
  const bool log = kind == ScaleKind::Log;
  // The extremes in the axis's own measure (log10 on a log axis), and the
  // values they come from.
  double ulo = std::numeric_limits<double>::infinity(), uhi = -ulo;
  double vlo = kNaN, vhi = kNaN;
  for (double v : values) {
    if (!usableEnd(v, kind)) continue;
    v = limited(v, kind);
    const double u = log ? std::log10(v) : v;
    if (u < ulo) {
      ulo = u;
      vlo = v;
    }
    if (u > uhi) {
      uhi = u;
      vhi = v;
    }
  }
  // Nothing to show, a single value, or values too close together.
  if (!(vhi > vlo) || !wideEnough(vlo, vhi, kind)) return drawableRange(vlo, vhi, kind);
  const double pad = (uhi - ulo) * std::min(padding > 0 ? padding : 0.0, 1.0);
  if (log) {
    const double limit = std::log10(kAxisLimit);
    return drawableRange(std::pow(10.0, std::max(ulo - pad, -limit)),
                         std::pow(10.0, std::min(uhi + pad, limit)), kind);
  }
  return drawableRange(ulo - pad, uhi + pad, kind);
}

}  // namespace vrfb::plot
