#include "lsfit/uncertainty.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "io/text_format.h"

namespace vrfb::lsfit {

namespace {

// A coefficient takes part in a direction when its component is at least
// this fraction of the largest one.
constexpr double kSignificantComponent = 0.25;

std::string factorText(double f) { return io::format("%.3g", f); }

std::string joinNames(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += (i + 1 == items.size()) ? " and " : ", ";
    out += items[i];
  }
  return out;
}

// "by a factor 1.6" or "by factors 1.62 and 1.55".
std::string factorsText(const std::vector<double>& factors) {
  bool same = true;
  for (double f : factors) same = same && factorText(f) == factorText(factors[0]);
  if (same) return "by a factor " + factorText(factors[0]);
  std::vector<std::string> items;
  for (double f : factors) items.push_back(factorText(f));
  return "by factors " + joinNames(items);
}

// The coefficients that take part in direction v, by the sign of their
// component (x rises: D falls).
struct Parts {
  std::vector<int> falling, rising;
  double largest = 0;  // the largest |v_k|
};

Parts partsOf(const std::vector<double>& v) {
  Parts parts;
  for (double c : v) parts.largest = std::max(parts.largest, std::fabs(c));
  for (int k = 0; k < static_cast<int>(v.size()); ++k) {
    if (std::fabs(v[k]) < kSignificantComponent * parts.largest) continue;
    (v[k] > 0 ? parts.falling : parts.rising).push_back(k);
  }
  return parts;
}

std::string label(const std::vector<int>& ks, const std::vector<std::string>& names) {
  std::vector<std::string> items;
  for (int k : ks) items.push_back("D(" + names[k] + ")");
  return joinNames(items);
}

// "D(a)", "D(a) and D(b) together", "D(a) against D(b) and D(c)". The
// sides of "against" are in the order of their first coefficient: which
// side falls is a matter of the vector's sign, and with components of equal
// size a matter of rounding.
std::string subjectOf(const Parts& parts, const std::vector<std::string>& names) {
  const std::vector<int>& one = parts.falling.empty() ? parts.rising : parts.falling;
  if (parts.falling.empty() || parts.rising.empty()) {
    return label(one, names) + (one.size() > 1 ? " together" : "");
  }
  const bool fallingFirst = parts.falling.front() < parts.rising.front();
  const std::vector<int>& first = fallingFirst ? parts.falling : parts.rising;
  const std::vector<int>& second = fallingFirst ? parts.rising : parts.falling;
  return label(first, names) + " against " + label(second, names);
}

// The coefficient of the largest component.
int leadOf(const std::vector<double>& v) {
  int lead = 0;
  for (int k = 0; k < static_cast<int>(v.size()); ++k) {
    if (std::fabs(v[k]) > std::fabs(v[lead])) lead = k;
  }
  return lead;
}

}  // namespace

std::string describeWeakDirection(const std::vector<double>& v, double s, double sigma2,
                                  const std::vector<std::string>& names) {
  const Parts parts = partsOf(v);
  const std::vector<int>& falling = parts.falling;
  const std::vector<int>& rising = parts.rising;
  if (!(s > 0)) {
    return "the data do not determine " + subjectOf(parts, names) +
           ": along this direction the residuals do not change";
  }
  if (sigma2 == 0) {
    return "weakest combination: " + subjectOf(parts, names) +
           " (an exact fit: no uncertainty can be estimated from the residuals)";
  }
  if (!(sigma2 > 0) || !std::isfinite(sigma2)) {
    return "weakest combination: " + subjectOf(parts, names) +
           " (no noise estimate, so no cost in noise units)";
  }
  const double a = std::sqrt(sigma2) / s;  // length along v that costs sigma^2
  if (!(std::exp(a * parts.largest) <= kUndeterminedFactor)) {
    return "the data do not determine " + subjectOf(parts, names) + ": along this direction a " +
           "change of D(" + names[leadOf(v)] + ") by a factor " +
           io::format("%g", kUndeterminedFactor) + " costs less than 1 noise unit";
  }
  auto factors = [&](const std::vector<int>& ks) {
    std::vector<double> f;
    for (int k : ks) f.push_back(std::exp(a * std::fabs(v[k])));
    return f;
  };
  const std::string cost = " at a cost of 1 noise unit";
  if (rising.empty()) {
    if (falling.size() == 1) {
      return label(falling, names) + " can change " + factorsText(factors(falling)) + cost;
    }
    return label(falling, names) + " can fall (or rise) together " +
           factorsText(factors(falling)) + cost;
  }
  return label(falling, names) + " can fall " + factorsText(factors(falling)) + " while " +
         label(rising, names) + (rising.size() > 1 ? " rise " : " rises ") +
         factorsText(factors(rising)) + " (or the reverse)" + cost;
}

namespace {

// The residuals at x, with the model's derivatives into full [M x P] when
// it is not null (derivatives: whether it has them at x).
Uncertainty residualsAt(const ResidualModel& model, const double* x, Evaluation& base,
                        std::vector<double>* full = nullptr, bool* derivatives = nullptr) {
  const int P = model.parameterCount();
  const int M = model.residualCount();
  Uncertainty u;
  u.residuals = M;
  u.residualValues.assign(M, 0.0);
  u.countedFlags.assign(M, 0);
  if (full != nullptr) {
    full->assign(static_cast<std::size_t>(M) * P, 0.0);
    base = model.evaluateWithJacobian(x, u.residualValues.data(), u.countedFlags.data(),
                                      full->data(), *derivatives);
  } else {
    base = model.evaluate(x, u.residualValues.data(), u.countedFlags.data());
  }
  u.evaluations = 1;
  if (!base.ok) return u;
  u.ok = true;
  u.sse = sumOfSquares(u.residualValues.data(), M);
  u.counted = static_cast<int>(std::count(u.countedFlags.begin(), u.countedFlags.end(), 1));
  u.sigma2 = u.counted > P ? u.sse / (u.counted - P) : std::numeric_limits<double>::quiet_NaN();
  if (u.counted <= P) {
    u.noise = NoiseEstimate::TooFewResiduals;
    u.noiseText = io::format(
        "no uncertainty can be estimated from the residuals: %d of them count, no more than the "
        "%d coefficients",
        u.counted, P);
  } else if (u.sigma2 == 0) {
    u.noise = NoiseEstimate::ExactFit;
    u.noiseText =
        "no uncertainty can be estimated from the residuals: the fit is exact (their sum of "
        "squares is 0)";
  } else {
    u.noise = NoiseEstimate::Estimated;
  }
  return u;
}

// The linear intervals in D and the flags of the coefficients at a bound.
void intervalsAndBounds(const double* x, const double* lo, const double* hi, Uncertainty& u) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int k = 0; k < u.linear.n; ++k) {
    const double se = u.linear.standardErrors[k];
    const bool known = std::isfinite(se);
    u.intervalLowD.push_back(known ? std::exp(-(x[k] + kNormal95 * se)) : nan);
    u.intervalHighD.push_back(known ? std::exp(-(x[k] - kNormal95 * se)) : nan);
    const double near = kAtBoundFraction * (hi[k] - lo[k]);
    u.atLower.push_back(x[k] - lo[k] <= near);
    u.atUpper.push_back(hi[k] - x[k] <= near);
  }
}

// The last right singular vector, its largest component made positive.
WeakDirection weakestDirection(const Uncertainty& u, const std::vector<std::string>& names) {
  const int P = u.linear.n;
  const int last = P - 1;
  WeakDirection w;
  w.vector.resize(P);
  for (int k = 0; k < P; ++k) w.vector[k] = u.linear.v(k, last);
  if (w.vector[leadOf(w.vector)] < 0) {
    for (double& c : w.vector) c = -c;
  }
  w.singularValue = u.linear.rank < P ? 0.0 : u.linear.singularValues[last];
  if (u.noise != NoiseEstimate::Estimated) {
    w.oneUnitStep = std::numeric_limits<double>::quiet_NaN();
  } else if (w.singularValue > 0) {
    w.oneUnitStep = std::sqrt(u.sigma2) / w.singularValue;
  } else {
    w.oneUnitStep = std::numeric_limits<double>::infinity();
  }
  w.text = describeWeakDirection(w.vector, w.singularValue, u.sigma2, names);
  return w;
}

}  // namespace

Uncertainty residualsAt(const ResidualModel& model, const double* x) {
  Evaluation base;
  return residualsAt(model, x, base);
}

Uncertainty analyseUncertainty(const ResidualModel& model, const double* x, const double* lo,
                               const double* hi, const std::vector<std::string>& names,
                               const TaskRunner& runner, double relativeStep,
                               JacobianSource source) {
  const int P = model.parameterCount();
  Evaluation base;
  // With the model's own derivatives the one evaluation at x gives the
  // residuals and the Jacobian.
  const bool exact = source == JacobianSource::Exact && model.providesJacobian();
  std::vector<double> full;
  bool derivatives = false;
  Uncertainty u = exact ? residualsAt(model, x, base, &full, &derivatives)
                        : residualsAt(model, x, base);
  if (!u.ok) return u;
  if (derivatives) {
    u.jacobian = exactColumns(full.data(), u.residuals, P, allParameters(P));
  } else {
    u.jacobian = differenceJacobian(model, x, u.residualValues.data(), base, allParameters(P),
                                    runner, relativeStep);
  }
  u.evaluations += u.jacobian.evaluations;
  u.linear = linearAnalysis(u.jacobian, u.sigma2);
  intervalsAndBounds(x, lo, hi, u);
  u.weakest = weakestDirection(u, names);
  return u;
}

}  // namespace vrfb::lsfit
