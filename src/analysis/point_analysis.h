// The analysis of the cell's fit at one point: the exact residuals there
// (with the rows of those very simulations kept, so that the report needs no
// further simulation), and as far as asked the uncertainty (the difference
// Jacobian and its linear statistics) and the profiles.
#pragma once

#include <vector>

#include "analysis/cell_experiments.h"
#include "estimation/simulation_rows.h"
#include "lsfit/profile.h"
#include "lsfit/task_runner.h"
#include "lsfit/uncertainty.h"

namespace vrfb::analysis {

enum class AnalysisDepth {
  Residuals,    // the residuals, sigma^2 and the counted rows
  Uncertainty,  // and the Jacobian with its linear statistics
  Profiles,     // and the profiles (when sigma^2 is a positive number)
};

struct PointAnalysis {
  lsfit::Uncertainty u;                  // u.ok false: the simulation fails at the point
  std::vector<lsfit::Profile> profiles;  // empty unless computed
  // The simulations that scored the point, one per experiment.
  std::vector<estimation::SimulationRows> rows;
};

// Whether sigma^2 can weigh a profile: a positive finite number.
bool profilesPossible(const lsfit::Uncertainty& u);

// The analysis at x [P] on the experiments' joint exact model, its
// Jacobians (the uncertainty's and the profiles' re-fits') from `source`;
// its simulations run on the task runner.
PointAnalysis analysePoint(const CellExperiments& experiments, const std::vector<double>& x,
                           const double* lo, const double* hi, AnalysisDepth depth,
                           const lsfit::TaskRunner& runner,
                           lsfit::JacobianSource source = lsfit::JacobianSource::Differences);

}  // namespace vrfb::analysis
