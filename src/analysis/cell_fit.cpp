#include "analysis/cell_fit.h"

#include <cmath>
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
  s.polish.relativeStep = s.exact.relativeStep / 10;
  s.polish.initialTrustRadius = 1.0e3;
  for (lsfit::FitSettings* f : {&s.approach, &s.exact, &s.polish}) f->jacobian = source;
  return s;
}

CellFitter::CellFitter(const estimation::RunDescription& run, const CellResiduals& model,
                       const double* lo, const double* hi, std::atomic<long>& simulations,
                       CellFitSettings settings)
    : run_(run),
      model_(model),
      lo_(lo),
      hi_(hi),
      simulations_(simulations),
      settings_(std::move(settings)),
      all_(lsfit::allParameters(model.parameterCount())) {}

FitResult CellFitter::fit(const std::vector<double>& x0, const lsfit::TaskRunner& runner,
                          FitChain::Observer onIteration) const {
  FitChain chain(onIteration);
  approach(x0, runner, chain);
  // A failed approach (no residuals at the start) leaves the start as it is.
  if (chain.result().ok) handOver(x0, runner, chain);
  exact(chain.result().ok ? chain.result().x : x0, runner, chain);
  return chain.finish();
}

FitResult CellFitter::exactFrom(const std::vector<double>& x0, const lsfit::TaskRunner& runner,
                                FitChain::Observer onIteration) const {
  FitChain chain(onIteration);
  exact(x0, runner, chain);
  return chain.finish();
}

void CellFitter::approach(const std::vector<double>& x0, const lsfit::TaskRunner& runner,
                          FitChain& chain) const {
  runApproach(x0, x0, 0.0, runner, chain);
}

void CellFitter::handOver(const std::vector<double>& x0, const lsfit::TaskRunner& runner,
                          FitChain& chain) const {
  const std::vector<double> x = chain.result().x;
  estimation::SimulationRows rows;
  std::vector<double> r(model_.residualCount());
  model_.evaluate(x.data(), r.data(), nullptr, rows);
  chain.addEvaluations(1);
  if (!rows.ok || model_.reachesMeasuredRows(rows)) return;
  // The second approach keeps the first's anchor: it is to move the cut-off
  // off the wall, not to start the approach over.
  runApproach(x, x0, settings_.handOverMargin, runner, chain);
}

void CellFitter::runApproach(const std::vector<double>& from, const std::vector<double>& anchor,
                             double margin, const lsfit::TaskRunner& runner,
                             FitChain& chain) const {
  CellResiduals form(run_, CellForm::Approach);
  form.setAnchor(anchor.data());
  form.setCutoffMargin(margin);
  chain.run(0, [&](FitChain::Observer shown) {
    return lsfit::fitLeastSquares(form, from.data(), lo_, hi_, all_, settings_.approach, runner,
                                  shown);
  });
  simulations_ += form.simulations();
  approachWork_ += std::llround(form.work() * 1.0e6);
}

void CellFitter::exact(const std::vector<double>& x0, const lsfit::TaskRunner& runner,
                       FitChain& chain) const {
  const FitResult& e = chain.run(1, [&](FitChain::Observer shown) {
    return lsfit::fitLeastSquares(model_, x0.data(), lo_, hi_, all_, settings_.exact, runner, shown);
  });
  if (!e.ok) return;
  const std::vector<double> x = e.x;
  chain.run(1, [&](FitChain::Observer shown) {
    return lsfit::fitLeastSquares(model_, x.data(), lo_, hi_, all_, settings_.polish, runner, shown);
  });
}

}  // namespace vrfb::analysis
