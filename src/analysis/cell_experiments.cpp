/*
 * Simulates several experiments one by one, presents them to the fit as a single weighted residual
 * vector, and splits that vector again into figures per experiment. The constructor builds one
 * exact model per experiment, and setWeights stacks them into the joint model, whose offsets
 * decide where each part writes. Both evaluations run through one shared loop that weighs the
 * parts, and experimentShares takes the weights off again.
 */
#include "analysis/cell_experiments.h"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace vrfb::analysis {

CellExperiments::CellExperiments(std::vector<Experiment> experiments, std::vector<double> weights)
    : experiments_(std::move(experiments)) {
  assert(!experiments_.empty());
  for (const Experiment& e : experiments_) exact_.push_back(std::make_unique<CellResiduals>(*e.description));
  // The exact models have to exist by now, because setWeights collects their addresses for the
  // stack.
  setWeights(std::move(weights));
}

// Rebuilds the stack around the same exact models, so their simulation counts carry on. A
// reference taken earlier from model() is dead afterwards.
void CellExperiments::setWeights(std::vector<double> weights) {
  weights_ = weights.empty() ? std::vector<double>(experiments_.size(), 1.0) : std::move(weights);
  std::vector<const lsfit::ResidualModel*> parts;
  for (const auto& m : exact_) parts.push_back(m.get());
  model_ = std::make_unique<lsfit::StackedResiduals>(parts, weights_);
}

template <class EvaluatePart>
lsfit::Evaluation CellExperiments::stacked(double* r,
                                           std::vector<estimation::SimulationRows>& rows,
                                           EvaluatePart evaluatePart) const {
  rows.resize(experiments_.size());
  std::vector<lsfit::Evaluation> parts(experiments_.size());
  for (int e = 0; e < count(); ++e) {
    const int at = model_->offset(e);
    parts[e] = evaluatePart(e, at);
    // Each experiment's simulation is kept, also after one has failed.
    if (parts[e].ok) model_->weigh(e, r + at);
  }
  // The first failure in experiment order stands for the whole stack, even if later parts
  // succeeded.
  for (const lsfit::Evaluation& p : parts) {
    if (!p.ok) return p;
  }
  return {true, lsfit::StackedResiduals::combinedPiece(parts)};
}

lsfit::Evaluation CellExperiments::evaluate(const double* x, double* r, unsigned char* counted,
                                            std::vector<estimation::SimulationRows>& rows) const {
  return stacked(r, rows, [&](int e, int at) {
    return exact_[e]->evaluate(x, r + at, counted == nullptr ? nullptr : counted + at, rows[e]);
  });
}

lsfit::Evaluation CellExperiments::evaluateWithJacobian(
    const double* x, double* r, unsigned char* counted, double* jacobian, bool& derivatives,
    std::vector<estimation::SimulationRows>& rows) const {
  // Turns a row offset into an element offset: with P = 5, a part starting at row 200 writes its
  // Jacobian from element 1000.
  const std::ptrdiff_t P = model_->parameterCount();
  derivatives = true;
  return stacked(r, rows, [&](int e, int at) {
    bool own = false;
    const lsfit::Evaluation part = exact_[e]->evaluateWithJacobian(
        x, r + at, counted == nullptr ? nullptr : counted + at, jacobian + at * P, own, rows[e]);
    // Weighed like the part's residuals, otherwise the two would belong to different objectives.
    if (part.ok && own) model_->weighJacobian(e, jacobian + at * P);
    derivatives = derivatives && part.ok && own;
    return part;
  });
}

long long CellExperiments::workMillionths() const {
  long long w = 0;
  for (const auto& m : exact_) w += m->workMillionths();
  return w;
}

long CellExperiments::simulations() const {
  long n = 0;
  for (const auto& m : exact_) n += m->simulations();
  return n;
}

std::vector<ExperimentShare> experimentShares(const CellExperiments& experiments,
                                              const std::vector<double>& r,
                                              const std::vector<unsigned char>& counted) {
  const lsfit::StackedResiduals& model = experiments.model();
  std::vector<ExperimentShare> shares(experiments.count());
  int n = 0;
  for (int e = 0; e < experiments.count(); ++e) {
    ExperimentShare& s = shares[e];
    const int at = model.offset(e);
    // A copy, so that the caller's r stays weighted.
    std::vector<double> own(r.begin() + at, r.begin() + at + model.partSize(e));
    // Unweighted: the experiment's own voltages.
    for (double& v : own) v /= model.weight(e);
    s.sse = lsfit::sumOfSquares(own.data(), model.partSize(e));
    for (int i = 0; i < model.partSize(e); ++i) s.rowsCounted += counted[at + i] ? 1 : 0;
    n += s.rowsCounted;
  }
  const double P = model.parameterCount();
  for (ExperimentShare& s : shares) {
    // P is charged by row share: with P = 5 and 60 and 40 counted rows, the experiments keep 60 -
    // 3 = 57 and 40 - 2 = 38, together n - P = 95. With no counted rows the result is 0, hence NaN
    // below, and nothing is divided by n = 0.
    const double dof = n > 0 ? s.rowsCounted - P * s.rowsCounted / n : 0.0;
    s.sigma2 = dof > 0 ? s.sse / dof : std::numeric_limits<double>::quiet_NaN();
  }
  return shares;
}

}  // namespace vrfb::analysis
