// The least-squares method's fit of the cell from one start, in named
// steps (each a run of lsfit::fitLeastSquares, chained into one fit):
//
//   approach   on the approach form (cell_residuals.h), anchored at the
//              start, by Levenberg-Marquardt with forward differences and
//              Broyden updates, stopped loosely (a relative decrease below
//              1e-3 and a step below 0.3 standard errors): it only has to
//              reach the piece where the stages reach the measured rows,
//              and what it spends beyond that is spent in a crawl the exact
//              phase makes anyway
//   hand-over  the rows each stage reaches where the approach ended (one
//              simulation). On other rows than the measured ones (the
//              approach form charges little for a cut-off just past the
//              end of its interval, so its minimum can lie just past a
//              wall), a second approach from there whose cut-off target
//              keeps a margin from both walls (CellResiduals::setCutoffMargin)
//   exact      on the exact residuals, dogleg with Broyden updates
//   polish     the same with every Jacobian differenced, centrally over a
//              step ten times shorter than the fit's (the exact phase's
//              updated Jacobians can stop it short; at the end the steps
//              are short and a long difference blurs the curvature of the
//              rows near a cut-off), from a wide trust region (a fresh
//              small one would take a first step too short to say anything
//              and end at once by the stopping rule)
//
// The Jacobians: differences as above, or, with cellFitSettings(Exact),
// the model's own from the integrator's sensitivities in every step (the
// approach form's too, cell_residuals.h), with the Broyden updates between
// them as before; the polish's shorter step then does not arise.
// With several experiments (a joint fit) each step fits the joint model
// (cell_experiments.h): the approach stacks each experiment's approach
// form (the anchor on the first experiment's alone, so that it pulls as in
// a fit of one experiment), and the hand-over looks at each experiment's
// rows: where any reaches other rows than its measured ones, the second
// approach runs with the margin on every experiment.
//
// exactFrom runs the last two steps alone (from a point near the minimum,
// such as a profile's lower point).
//
// Counts: the fit's evaluations are every simulation of these steps (the
// hand-over check's too); the approach forms' simulations are also added
// to `simulations`, since they are not the exact model's.
#pragma once

#include <atomic>
#include <vector>

#include "analysis/cell_experiments.h"
#include "analysis/cell_residuals.h"
#include "estimation/run_inputs.h"
#include "lsfit/fit_chain.h"
#include "lsfit/least_squares.h"
#include "lsfit/task_runner.h"

namespace vrfb::analysis {

struct CellFitSettings {
  lsfit::FitSettings approach;
  lsfit::FitSettings exact;
  lsfit::FitSettings polish;
  double handOverMargin = 0.2;  // share of the output interval kept free at both walls
};

// The method's settings (see above), with the Jacobians from `source`.
CellFitSettings cellFitSettings(lsfit::JacobianSource source = lsfit::JacobianSource::Differences);

class CellFitter {
 public:
  // Everything given must outlive the fitter.
  CellFitter(const CellExperiments& experiments, const double* lo, const double* hi,
             std::atomic<long>& simulations, CellFitSettings settings = cellFitSettings());

  // The fit from x0 [P]; onIteration sees its records (phase 0: the
  // approaches, 1: the exact residuals) on the calling thread.
  lsfit::FitResult fit(const std::vector<double>& x0, const lsfit::TaskRunner& runner,
                       lsfit::FitChain::Observer onIteration = nullptr) const;

  // The exact and polish steps alone from x0 [P].
  lsfit::FitResult exactFrom(const std::vector<double>& x0, const lsfit::TaskRunner& runner,
                             lsfit::FitChain::Observer onIteration = nullptr) const;

  // The joint model of the exact residuals (the experiments' weights as they are now).
  const lsfit::ResidualModel& model() const { return experiments_.model(); }
  const CellExperiments& experiments() const { return experiments_; }
  // The work of the approach forms' simulations so far
  // (CellResiduals::workMillionths).
  long long approachWorkMillionths() const { return approachWork_.load(); }
  const double* lo() const { return lo_; }
  const double* hi() const { return hi_; }

 private:
  void approach(const std::vector<double>& x0, const lsfit::TaskRunner& runner,
                lsfit::FitChain& chain) const;
  void handOver(const std::vector<double>& x0, const lsfit::TaskRunner& runner,
                lsfit::FitChain& chain) const;
  void exact(const std::vector<double>& x0, const lsfit::TaskRunner& runner,
             lsfit::FitChain& chain) const;
  // An approach on the form anchored at `anchor` with the cut-off margin
  // `margin`, from `from`.
  void runApproach(const std::vector<double>& from, const std::vector<double>& anchor,
                   double margin, const lsfit::TaskRunner& runner, lsfit::FitChain& chain) const;

  const CellExperiments& experiments_;
  const double* lo_;
  const double* hi_;
  std::atomic<long>& simulations_;
  mutable std::atomic<long long> approachWork_{0};  // CellResiduals::workMillionths summed
  CellFitSettings settings_;
  std::vector<int> all_;
};

}  // namespace vrfb::analysis
