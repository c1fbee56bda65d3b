/*
 * Fits the coefficients by a chain of least-squares runs, each normally starting where the last
 * one ended. An approach on the approach form of the residuals comes first, and is repeated with a
 * margin if some simulation at its end point does not reach the measured rows. The exact residuals
 * are then fitted and polished. The runs share one FitChain, which gathers their results and
 * evaluations and yields the overall result.
 */
#include "analysis/cell_fit.h"

#include <cmath>
#include <memory>
#include <utility>

#include "estimation/simulation_rows.h"

namespace vrfb::analysis {

using lsfit::FitChain;
using lsfit::FitResult;

CellFitSettings cellFitSettings(lsfit::JacobianSource source) {
  CellFitSettings s;
  s.approach.differences = lsfit::DifferenceScheme::Forward;
  s.approach.broydenUpdates = 10;
  s.approach.relativeDecrease = 1.0e-3;
  s.approach.stepInStandardErrors = 0.3;
  s.exact.broydenUpdates = 10;
  s.exact.trustRegion = lsfit::TrustRegion::Dogleg;
  s.polish.trustRegion = lsfit::TrustRegion::Dogleg;
  // Derived from the exact stage's step, so any change to that step has to come before this line.
  s.polish.relativeStep = s.exact.relativeStep / 10;
  s.polish.initialTrustRadius = 1.0e3;
  for (lsfit::FitSettings* f : {&s.approach, &s.exact, &s.polish}) f->jacobian = source;
  return s;
}

CellFitter::CellFitter(const CellExperiments& experiments, const double* lo, const double* hi,
                       std::atomic<long>& simulations, CellFitSettings settings)
    : experiments_(experiments),
      lo_(lo),
      hi_(hi),
      simulations_(simulations),
      settings_(std::move(settings)),
      all_(lsfit::allParameters(experiments.model().parameterCount())) {}

FitResult CellFitter::fit(const std::vector<double>& x0, const lsfit::TaskRunner& runner,
                          FitChain::Observer onIteration) const {
  FitChain chain(onIteration);
  approach(x0, runner, chain);
  // A failed approach (no residuals at the start) leaves the start as it is.
  if (chain.result().ok) handOver(x0, runner, chain);
  // Without a usable approach result the exact stage still starts, from x0.
  exact(chain.result().ok ? chain.result().x : x0, runner, chain);
  return chain.finish();
}

FitResult CellFitter::exactFrom(const std::vector<double>& x0, const lsfit::TaskRunner& runner,
                                FitChain::Observer onIteration) const {
  FitChain chain(onIteration);
  exact(x0, runner, chain);
  return chain.finish();
}

// The first approach is anchored at its own start and has no cut-off margin.
void CellFitter::approach(const std::vector<double>& x0, const lsfit::TaskRunner& runner,
                          FitChain& chain) const {
  runApproach(x0, x0, 0.0, runner, chain);
}

// Checks the approach's end point with one exact simulation per experiment and approaches again
// from there at most once. If that evaluation fails, the chain's point is left as it is.
void CellFitter::handOver(const std::vector<double>& x0, const lsfit::TaskRunner& runner,
                          FitChain& chain) const {
  const std::vector<double> x = chain.result().x;
  std::vector<estimation::SimulationRows> rows;
  std::vector<double> r(model().residualCount());
  const bool ok = experiments_.evaluate(x.data(), r.data(), nullptr, rows).ok;
  chain.addEvaluations(1);
  if (!ok) return;
  bool measuredRows = true;
  for (int e = 0; e < experiments_.count(); ++e) {
    // One experiment that falls short is enough to repeat the approach for all of them.
    measuredRows = measuredRows && experiments_.exact(e).reachesMeasuredRows(rows[e]);
  }
  if (measuredRows) return;
  // The second approach keeps the first's anchor: it is to move the cut-off
  // off the wall, not to start the approach over.
  runApproach(x, x0, settings_.handOverMargin, runner, chain);
}

void CellFitter::runApproach(const std::vector<double>& from, const std::vector<double>& anchor,
                             double margin, const lsfit::TaskRunner& runner,
                             FitChain& chain) const {
  // The stack below is built on bare pointers to these forms, so they have to outlive the fit.
  std::vector<std::unique_ptr<CellResiduals>> forms;
  std::vector<const lsfit::ResidualModel*> parts;
  for (int e = 0; e < experiments_.count(); ++e) {
    auto& form = forms.emplace_back(
        std::make_unique<CellResiduals>(experiments_.description(e), CellForm::Approach));
    // Only the first form gets the anchor, so the joint residuals carry it once and not once per
    // experiment.
    if (e == 0) form->setAnchor(anchor.data());
    form->setCutoffMargin(margin);
    parts.push_back(form.get());
  }
  const lsfit::StackedResiduals joint(parts, experiments_.weights());
  chain.run(0, [&](FitChain::Observer shown) {
    return lsfit::fitLeastSquares(joint, from.data(), lo_, hi_, all_, settings_.approach, runner,
                                  shown);
  });
  // The forms and their counters end with this function, so their totals are added here, whether
  // or not the fit succeeded.
  for (const auto& form : forms) {
    simulations_ += form->simulations();
    approachWork_ += form->workMillionths();
  }
}

void CellFitter::exact(const std::vector<double>& x0, const lsfit::TaskRunner& runner,
                       FitChain& chain) const {
  const FitResult& e = chain.run(1, [&](FitChain::Observer shown) {
    return lsfit::fitLeastSquares(model(), x0.data(), lo_, hi_, all_, settings_.exact, runner, shown);
  });
  if (!e.ok) return;
  // Copied before the next run, so that the polish's start does not depend on a result the chain
  // may update meanwhile.
  const std::vector<double> x = e.x;
  chain.run(1, [&](FitChain::Observer shown) {
    return lsfit::fitLeastSquares(model(), x.data(), lo_, hi_, all_, settings_.polish, runner, shown);
  });
}

}  // namespace vrfb::analysis
