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

}  // namespace

std::string describeWeakDirection(const std::vector<double>& v, double s, double sigma2,
                                  const std::vector<std::string>& names) {
  const int P = static_cast<int>(v.size());
  double largest = 0;
  for (double c : v) largest = std::max(largest, std::fabs(c));
  std::vector<int> falling, rising;  // x rises: D falls
  for (int k = 0; k < P; ++k) {
    if (std::fabs(v[k]) < kSignificantComponent * largest) continue;
    (v[k] > 0 ? falling : rising).push_back(k);
  }
  auto label = [&](const std::vector<int>& ks) {
    std::vector<std::string> items;
    for (int k : ks) items.push_back("D(" + names[k] + ")");
    return joinNames(items);
  };

  if (!(s > 0)) {
    std::vector<int> all = falling;
    all.insert(all.end(), rising.begin(), rising.end());
    std::sort(all.begin(), all.end());
    return "the data do not determine " + label(all) +
           (all.size() > 1 ? " apart: along this direction" : ": along it") +
           " the residuals do not change at all";
  }
  if (!(sigma2 > 0) || !std::isfinite(sigma2)) {
    return "weakest combination: " + label(falling) +
           (rising.empty() ? "" : " against " + label(rising)) +
           " (no noise estimate, so no cost in noise units)";
  }
  const double a = std::sqrt(sigma2) / s;  // length along v that costs sigma^2
  auto factors = [&](const std::vector<int>& ks) {
    std::vector<double> f;
    for (int k : ks) f.push_back(std::exp(a * std::fabs(v[k])));
    return f;
  };
  const std::string cost = " at a cost of 1 noise unit";
  if (rising.empty()) {
    if (falling.size() == 1) {
      return label(falling) + " can change " + factorsText(factors(falling)) + cost;
    }
    return label(falling) + " can fall (or rise) together " + factorsText(factors(falling)) +
           cost;
  }
  return label(falling) + " can fall " + factorsText(factors(falling)) + " while " +
         label(rising) + (rising.size() > 1 ? " rise " : " rises ") +
         factorsText(factors(rising)) + " (or the reverse)" + cost;
}

namespace {

Uncertainty residualsAt(const ResidualModel& model, const double* x, Evaluation& base) {
  const int P = model.parameterCount();
  const int M = model.residualCount();
  Uncertainty u;
  u.residuals = M;
  u.residualValues.assign(M, 0.0);
  u.countedFlags.assign(M, 0);
  base = model.evaluate(x, u.residualValues.data(), u.countedFlags.data());
  u.evaluations = 1;
  if (!base.ok) return u;
  u.ok = true;
  u.sse = sumOfSquares(u.residualValues.data(), M);
  u.counted = static_cast<int>(std::count(u.countedFlags.begin(), u.countedFlags.end(), 1));
  u.sigma2 = u.counted > P ? u.sse / (u.counted - P) : std::numeric_limits<double>::quiet_NaN();
  return u;
}

}  // namespace

Uncertainty residualsAt(const ResidualModel& model, const double* x) {
  Evaluation base;
  return residualsAt(model, x, base);
}

Uncertainty analyseUncertainty(const ResidualModel& model, const double* x, const double* lo,
                               const double* hi, const std::vector<std::string>& names,
                               const TaskRunner& runner, double relativeStep) {
  const int P = model.parameterCount();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Evaluation base;
  Uncertainty u = residualsAt(model, x, base);
  if (!u.ok) return u;

  u.jacobian = differenceJacobian(model, x, u.residualValues.data(), base, allParameters(P),
                                  runner, relativeStep);
  u.evaluations += u.jacobian.evaluations;
  u.linear = linearAnalysis(u.jacobian, u.sigma2);

  for (int k = 0; k < P; ++k) {
    const double se = u.linear.standardErrors[k];
    const bool known = std::isfinite(se);
    u.intervalLowD.push_back(known ? std::exp(-(x[k] + kNormal95 * se)) : nan);
    u.intervalHighD.push_back(known ? std::exp(-(x[k] - kNormal95 * se)) : nan);
    const double near = kAtBoundFraction * (hi[k] - lo[k]);
    u.atLower.push_back(x[k] - lo[k] <= near);
    u.atUpper.push_back(hi[k] - x[k] <= near);
  }

  // The weakest direction: the last right singular vector.
  const int last = P - 1;
  u.weakest.vector.resize(P);
  int lead = 0;
  for (int k = 0; k < P; ++k) {
    u.weakest.vector[k] = u.linear.v(k, last);
    if (std::fabs(u.weakest.vector[k]) > std::fabs(u.weakest.vector[lead])) lead = k;
  }
  if (u.weakest.vector[lead] < 0) {
    for (double& c : u.weakest.vector) c = -c;
  }
  u.weakest.singularValue = u.linear.rank < P ? 0.0 : u.linear.singularValues[last];
  u.weakest.oneUnitStep = u.weakest.singularValue > 0
                              ? std::sqrt(u.sigma2) / u.weakest.singularValue
                              : std::numeric_limits<double>::infinity();
  u.weakest.text = describeWeakDirection(u.weakest.vector, u.weakest.singularValue, u.sigma2,
                                         names);
  return u;
}

}  // namespace vrfb::lsfit
