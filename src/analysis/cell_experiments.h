// The experiments of a run as the fitting numerics see them: one
// experiment (the run in a working folder) or several (--experiment DIR,
// a joint fit), each with its own exact residuals (cell_residuals.h), and
// the joint model, lsfit::StackedResiduals of them with each experiment's
// weight, which the fit, the Jacobian, the uncertainty, the profiles and
// the multi-start see as one residual vector. With one experiment of
// weight 1 the joint model is that experiment's residuals bit for bit.
//
// The experiments share the coefficients, their bounds and the start (each
// description holds the same ones); everything else (the measured table,
// the conditions, the integrator's settings) is each experiment's own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analysis/cell_residuals.h"
#include "estimation/run_inputs.h"
#include "estimation/simulation_rows.h"
#include "lsfit/stacked_residuals.h"

namespace vrfb::analysis {

// One experiment of a run: its folder as the user gave it ("." for the
// working folder itself) and its inputs, which outlive the run.
struct Experiment {
  std::string folder;
  const estimation::RunDescription* description = nullptr;
};

class CellExperiments {
 public:
  // At least one experiment; weights empty: 1 each.
  explicit CellExperiments(std::vector<Experiment> experiments, std::vector<double> weights = {});

  int count() const { return static_cast<int>(experiments_.size()); }
  const Experiment& experiment(int e) const { return experiments_[e]; }
  const estimation::RunDescription& description(int e) const { return *experiments_[e].description; }
  const CellResiduals& exact(int e) const { return *exact_[e]; }
  // The joint model of the exact residuals with the weights.
  const lsfit::StackedResiduals& model() const { return *model_; }
  const std::vector<double>& weights() const { return weights_; }
  // New weights for the joint model (the experiments' models stay).
  void setWeights(std::vector<double> weights);

  // The joint model's evaluation, keeping each experiment's simulation in
  // rows[e] (resized to count()).
  lsfit::Evaluation evaluate(const double* x, double* r, unsigned char* counted,
                             std::vector<estimation::SimulationRows>& rows) const;
  // The same with the joint model's exact Jacobian [M x P] row-major (as
  // lsfit::ResidualModel::evaluateWithJacobian; derivatives where every
  // experiment has them).
  lsfit::Evaluation evaluateWithJacobian(const double* x, double* r, unsigned char* counted,
                                         double* jacobian, bool& derivatives,
                                         std::vector<estimation::SimulationRows>& rows) const;
  // Simulations of the exact models so far, and their work in plain
  // simulations (CellResiduals::work).
  long simulations() const;
  long long workMillionths() const;

 private:
  // Each experiment's evaluation by evaluatePart(e, its first row) into
  // r, weighted, with its simulation in rows[e]; the stack's evaluation.
  template <class EvaluatePart>
  lsfit::Evaluation stacked(double* r, std::vector<estimation::SimulationRows>& rows,
                            EvaluatePart evaluatePart) const;

  std::vector<Experiment> experiments_;
  std::vector<std::unique_ptr<CellResiduals>> exact_;
  std::vector<double> weights_;
  std::unique_ptr<lsfit::StackedResiduals> model_;
};

// What one experiment contributes at a point of the joint model's
// residuals r [M] with their counted flags (of the whole stack).
struct ExperimentShare {
  int rowsCounted = 0;
  double sse = 0;     // of its residuals unweighted (measured minus simulated, V^2)
  // Its noise variance: sse / (n_e - P n_e / n), n_e its counted rows and n
  // those of all experiments, so that the P fitted coefficients are charged
  // to the experiments in proportion to their rows (with one experiment,
  // the fit's sigma^2); NaN when undefined.
  double sigma2 = 0;
};
std::vector<ExperimentShare> experimentShares(const CellExperiments& experiments,
                                              const std::vector<double>& r,
                                              const std::vector<unsigned char>& counted);

}  // namespace vrfb::analysis
