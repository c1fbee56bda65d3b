/*
 * Predicts for each proposed current how much one more experiment would tighten the fit, using
 * simulations alone. Each current passes through plannedAt, measureAtFit and plannedJacobian in
 * that order: the first copies the first experiment and empties its table, the second fills the
 * table from a simulation at x, and the third builds a residual model on it, so the table must be
 * complete by then. predictDesign combines the result with the fit's own Jacobian. A candidate
 * that drops out on the way keeps the reason in its status, and rank runs once, after the last
 * current.
 */
#include "analysis/design_candidates.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "common/onebased.h"
#include "estimation/row_residuals.h"
#include "lsfit/design_prediction.h"
#include "lsfit/jacobian.h"

namespace vrfb::analysis {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The first experiment at the current I, its measured table empty.
std::unique_ptr<estimation::RunDescription> plannedAt(const estimation::RunDescription& first,
                                                      double I) {
  auto d = std::make_unique<estimation::RunDescription>(first);
  cell::RunSettings& s = d->simulation.settings;
  cell::ExperimentalConditions& c = d->simulation.conditions;
  // Taken before c.current is overwritten below. With a first current of 2 and I = 4 the scale is
  // 0.5, so an output interval of 60 becomes 30. Settings and conditions both hold these values
  // and are changed together to stay equal.
  const double scale = c.current / I;
  s.CURR = c.current = I;
  s.DTOUT1 = c.DTOUT1 = c.DTOUT1 * scale;
  s.DTOUT2 = c.DTOUT2 = c.DTOUT2 * scale;
  // Zero stands for "not measured", so rows the planned experiment does not reach must not keep
  // the first experiment's voltages.
  std::fill(std::begin(d->inputs.measured), std::end(d->inputs.measured), 0.0);
  return d;
}

// The candidate's simulation at x made its measured table; its status.
void measureAtFit(estimation::RunDescription& d, const std::vector<double>& x,
                  DesignCandidate& c, long& simulations) {
  // The table is still empty here, so the residuals in r say nothing; the simulation's rows are
  // what is used.
  const estimation::RowResiduals simulated(d);
  std::vector<double> r(2 * d.inputs.N);
  estimation::SimulationRows rows;
  simulated.evaluate(x.data(), r.data(), nullptr, rows);
  ++simulations;
  if (!rows.ok) {
    c.status = "simulation-failed";
    return;
  }
  c.rowsReached[0] = rows.reached[0];
  c.rowsReached[1] = rows.reached[1];
  // The sum of both stages counts: 3 and 1 rows are too few, 5 and 0 are enough. Both early
  // returns leave the measured table empty.
  if (rows.reached[0] + rows.reached[1] < kMinDesignRows) {
    c.status = "too-few-rows";
    return;
  }
  // A view of the description's own table: writing through it changes d, which plannedJacobian
  // reads next.
  Mat1 m(d.inputs.measured, 2);
  for (int stage = 1; stage <= 2; ++stage) {
    for (int i = 1; i <= rows.reached[stage - 1]; ++i) m(stage, i) = rows.at(stage, i).simulated;
  }
  c.status = "ok";
}

// The planned experiment's weighted Jacobian at x; none where its
// simulation fails there after all.
std::optional<lsfit::Jacobian> plannedJacobian(const estimation::RunDescription& d,
                                               const std::vector<double>& x, double weight,
                                               const lsfit::TaskRunner& runner,
                                               lsfit::JacobianSource source, long& simulations) {
  // Built only now because the constructor takes the last measured rows from the table that
  // measureAtFit filled.
  const CellResiduals model(d);
  std::vector<double> r(model.residualCount());
  const lsfit::Evaluation base = model.evaluate(x.data(), r.data(), nullptr);
  if (!base.ok) return std::nullopt;
  lsfit::Jacobian J = lsfit::modelJacobian(model, x.data(), r.data(), base,
                                           lsfit::allParameters(model.parameterCount()), runner,
                                           source);
  simulations += 1 + J.evaluations;
  // The model itself is unweighted; a constant factor on the residuals scales their derivatives by
  // the same factor, so it can be applied afterwards.
  for (double& v : J.values) v *= weight;
  return J;
}

// The pointers lead into the candidates, so ranks are written in place and the vector keeps its
// order. With status "ok", logDet values of 12.1, 15.3 and 12.1 get the ranks 2, 1 and 3.
void rank(std::vector<DesignCandidate>& candidates) {
  std::vector<DesignCandidate*> ranked;
  for (DesignCandidate& c : candidates) {
    if (c.status == "ok") ranked.push_back(&c);
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const DesignCandidate* a, const DesignCandidate* b) { return a->logDet > b->logDet; });
  for (std::size_t k = 0; k < ranked.size(); ++k) ranked[k]->rank = static_cast<int>(k) + 1;
}

}  // namespace

DesignResult designCandidates(const CellExperiments& experiments, const lsfit::Uncertainty& u,
                              const std::vector<double>& x, const std::vector<double>& currents,
                              const lsfit::TaskRunner& runner, lsfit::JacobianSource source,
                              long& simulations) {
  DesignResult design;
  design.sigma2 = u.sigma2;
  design.reference = experiments.experiment(0).folder;
  // Without a second Jacobian this is the prediction for the fit as it stands, the baseline for
  // the candidates.
  const lsfit::DesignPrediction today = lsfit::predictDesign(u.jacobian, nullptr, u.sigma2);
  design.today = today.standardErrors;
  design.todayLogDet = today.logDet;
  const estimation::RunDescription& first = experiments.description(0);
  for (double I : currents) {
    DesignCandidate c;
    c.current = I;
    // Remains for a candidate without a prediction; rank leaves such candidates out by their
    // status, so this value does not enter the sort through them.
    c.logDet = kNaN;
    const auto planned = plannedAt(first, I);
    c.intervals[0] = planned->simulation.settings.DTOUT1;
    c.intervals[1] = planned->simulation.settings.DTOUT2;
    c.nout = planned->simulation.settings.NOUT;
    measureAtFit(*planned, x, c, simulations);
    if (c.status == "ok") {
      const auto J =
          plannedJacobian(*planned, x, experiments.model().weight(0), runner, source, simulations);
      if (J) {
        const lsfit::DesignPrediction p = lsfit::predictDesign(u.jacobian, &*J, u.sigma2);
        c.se = p.standardErrors;
        c.logDet = p.logDet;
      } else {
        c.status = "simulation-failed";
      }
    }
    // Added whatever the status, so the candidates match the currents one by one.
    design.candidates.push_back(c);
  }
  rank(design.candidates);
  return design;
}

// The pointers lead into design, which must outlive them unchanged. Two candidates without a rank
// compare as equal and the stable sort keeps their order: ranks 2, 0, 1, 0 come out as third,
// first, second, fourth.
std::vector<const DesignCandidate*> tableOrder(const DesignResult& design) {
  std::vector<const DesignCandidate*> order;
  for (const DesignCandidate& c : design.candidates) order.push_back(&c);
  std::stable_sort(order.begin(), order.end(), [](const DesignCandidate* a, const DesignCandidate* b) {
    if ((a->rank > 0) != (b->rank > 0)) return a->rank > 0;
    return a->rank > 0 && a->rank < b->rank;
  });
  return order;
}

}  // namespace vrfb::analysis
