/*
 * Evaluates the fit at one point, keeps the simulations made there, and goes on to the uncertainty
 * and the profiles as far as the depth asks. analysePoint wraps the joint model in RowsKeptAt,
 * which forwards evaluations elsewhere unchanged and sends those at the point to the experiments'
 * own evaluation, with a place to store the rows. The profiles run on the plain model, since they
 * need no rows.
 */
#include "analysis/point_analysis.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "analysis/analysis_run.h"

namespace vrfb::analysis {

namespace {

// The joint exact model, keeping the rows of its evaluation at one point
// (the same bits): the analysis evaluates the point itself first, and those
// simulations are the ones the report shows.
class RowsKeptAt final : public lsfit::ResidualModel {
 public:
  // Holds references only: the experiments, the point and the row vector must outlive this object.
  RowsKeptAt(const CellExperiments& experiments, const std::vector<double>& x,
             std::vector<estimation::SimulationRows>& rows)
      : experiments_(experiments), model_(experiments.model()), point_(x), rows_(rows) {}

  int parameterCount() const override { return model_.parameterCount(); }
  int residualCount() const override { return model_.residualCount(); }
  double objectiveDivisor() const override { return model_.objectiveDivisor(); }
  lsfit::Evaluation evaluate(const double* x, double* r, unsigned char* counted) const override {
    // Compared bit for bit, so a point moved by the smallest step is not taken for this one; 0.0
    // and -0.0 also differ here.
    if (std::memcmp(x, point_.data(), point_.size() * sizeof(double)) != 0) {
      return model_.evaluate(x, r, counted);
    }
    // Evaluations may run on several threads, and each one at the point writes the same row
    // vector.
    const std::lock_guard<std::mutex> lock(mutex_);
    return experiments_.evaluate(x, r, counted, rows_);
  }
  bool providesJacobian() const override { return model_.providesJacobian(); }
  lsfit::Evaluation evaluateWithJacobian(const double* x, double* r, unsigned char* counted,
                                         double* jacobian, bool& derivatives) const override {
    if (std::memcmp(x, point_.data(), point_.size() * sizeof(double)) != 0) {
      return model_.evaluateWithJacobian(x, r, counted, jacobian, derivatives);
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    return experiments_.evaluateWithJacobian(x, r, counted, jacobian, derivatives, rows_);
  }

 private:
  const CellExperiments& experiments_;
  const lsfit::ResidualModel& model_;
  const std::vector<double>& point_;
  std::vector<estimation::SimulationRows>& rows_;
  mutable std::mutex mutex_;
};

}  // namespace

bool profilesPossible(const lsfit::Uncertainty& u) {
  // A NaN fails the comparison with 0; infinity passes it and needs the last test.
  return u.ok && u.sigma2 > 0 && std::isfinite(u.sigma2);
}

PointAnalysis analysePoint(const CellExperiments& experiments, const std::vector<double>& x,
                           const double* lo, const double* hi, AnalysisDepth depth,
                           const lsfit::TaskRunner& runner, lsfit::JacobianSource source) {
  PointAnalysis a;
  const RowsKeptAt kept(experiments, x, a.rows);
  a.u = depth == AnalysisDepth::Residuals
            ? lsfit::residualsAt(kept, x.data())
            : lsfit::analyseUncertainty(kept, x.data(), lo, hi, coefficientNames(), runner,
                                        lsfit::kRelativeStep, source);
  // The Profiles depth took the uncertainty branch above, so the standard errors and covariance
  // passed on here come from that analysis.
  if (depth == AnalysisDepth::Profiles && profilesPossible(a.u)) {
    a.profiles = lsfit::computeProfiles(experiments.model(), x, a.u.sse, a.u.sigma2,
                                        a.u.linear.standardErrors, a.u.linear.covariance, lo, hi,
                                        lsfit::profileSettings(source),
                                        runner);
  }
  return a;
}

}  // namespace vrfb::analysis
