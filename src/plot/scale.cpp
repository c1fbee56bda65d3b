#include "plot/scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vrfb::plot {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Rounding slack when testing whether a multiple of a step lies in a range.
constexpr double kSlack = 1e-9;

int floorLog10(double v) { return static_cast<int>(std::floor(std::log10(v) + kSlack)); }

// Digits after the point that a step needs (0.05 -> 2, 5 -> 0).
int decimalsFor(double step) { return std::max(0, -floorLog10(step)); }

const char* const kSuperscriptDigits[10] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};

// The multiples k·step within [lo, hi].
std::vector<double> multiples(double lo, double hi, double step) {
  std::vector<double> values;
  const double first = std::ceil(lo / step - kSlack);
  const double last = std::floor(hi / step + kSlack);
  for (double k = first; k <= last; k += 1) values.push_back(k * step);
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

}  // namespace

double niceStep(double span, int target) {
  const double raw = span / std::max(target, 1);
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
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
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
  target = std::max(target, 2);
  const int k0 = floorLog10(lo);
  const int k1 = floorLog10(hi) + 1;
  auto inRange = [&](double v) { return v >= lo * (1 - kSlack) && v <= hi * (1 + kSlack); };

  std::vector<int> powers;
  for (int k = k0; k <= k1; ++k) {
    if (inRange(std::pow(10.0, k))) powers.push_back(k);
  }
  std::vector<Tick> ticks;
  if (powers.size() >= 3) {
    // Several decades: powers of ten, thinned to about `target` labels.
    const int count = static_cast<int>(powers.size());
    int stride = 1;
    for (int s : {1, 2, 5, 10, 20, 50}) {
      stride = s;
      if ((count + s - 1) / s <= target + 1) break;
    }
    const bool minors = count <= 6;
    for (int k = k0; k <= k1; ++k) {
      const double p = std::pow(10.0, k);
      if (inRange(p) && k % stride == 0) ticks.push_back({p, powerOfTen(k), true});
      else if (inRange(p)) ticks.push_back({p, "", false});
      if (!minors) continue;
      for (int m = 2; m <= 9; ++m) {
        if (inRange(m * p)) ticks.push_back({m * p, "", false});
      }
    }
    return ticks;
  }

  // One to about two decades: 1, 2 and 5 times the powers of ten, or
  // for a narrower range also 3, or every multiple; the other multiples
  // are minor ticks.
  const std::vector<std::vector<int>> sets = {{1, 2, 5}, {1, 2, 3, 5}, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
  for (const std::vector<int>& set : sets) {
    std::vector<Tick> all;
    int labelled = 0;
    for (int k = k0; k <= k1; ++k) {
      const double p = std::pow(10.0, k);
      for (int m = 1; m <= 9; ++m) {
        if (!inRange(m * p)) continue;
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
  // Less than a decade: even steps of the values themselves.
  return scientificTicks(lo, hi, target);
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
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (double v : values) {
    if (!std::isfinite(v) || (log && !(v > 0))) continue;
    const double u = log ? std::log10(v) : v;
    lo = std::min(lo, u);
    hi = std::max(hi, u);
  }
  if (lo > hi) {  // nothing to show
    lo = 0;
    hi = 1;
  } else if (lo == hi) {
    const double half = log ? 0.30103 : (lo == 0 ? 1.0 : std::fabs(lo) * 0.1);
    lo -= half;
    hi += half;
  } else {
    const double pad = (hi - lo) * padding;
    lo -= pad;
    hi += pad;
  }
  if (log) return {std::pow(10.0, lo), std::pow(10.0, hi)};
  return {lo, hi};
}

}  // namespace vrfb::plot
