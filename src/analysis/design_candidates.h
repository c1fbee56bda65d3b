// Which experiment to measure next (--design-currents I1,I2,...): at the
// fitted point x, for each candidate current I a planned experiment of the
// same cell, the first experiment's with the current I, the same NOUT and
// its output intervals scaled by I_first / I (so that each stage spans about
// the same charge), simulated at x; its measured table is that simulation
// (rows a stage does not reach stay unmeasured), so its residuals are 0 at
// x and its Jacobian (from `source`, as the fit's uncertainty: the
// sensitivities, or central differences with the uncertainty's step) is
// what it would add to the fit. Its rows are weighted as the first experiment's.
// lsfit::predictDesign stacks it under the fit's Jacobian and gives the
// predicted standard errors of x (the relative standard errors of D) with
// the fit's sigma^2, and the D-optimal criterion ln det J^T J.
//
// A candidate whose simulation fails at x has the status
// "simulation-failed", one whose stages reach fewer than kMinDesignRows
// rows together "too-few-rows"; neither is ranked. The others are ranked
// by ln det, larger first (rank 1), ties in the order given.
#pragma once

#include <vector>

#include "analysis/analysis_run.h"
#include "analysis/cell_experiments.h"
#include "lsfit/task_runner.h"
#include "lsfit/uncertainty.h"

namespace vrfb::analysis {

inline constexpr int kMinDesignRows = 5;

// `u` is the fit's uncertainty at x (ok, with its Jacobian and sigma^2 above
// 0); `simulations` counts the candidates' simulations.
DesignResult designCandidates(const CellExperiments& experiments, const lsfit::Uncertainty& u,
                              const std::vector<double>& x, const std::vector<double>& currents,
                              const lsfit::TaskRunner& runner, lsfit::JacobianSource source,
                              long& simulations);

// The candidates in the order of the table: ranked ones by rank, then
// those without a rank in the order given.
std::vector<const DesignCandidate*> tableOrder(const DesignResult& design);

}  // namespace vrfb::analysis
