// One two-stage simulation row by row together with the derivatives of its
// simulated voltages with respect to x: the rows exactly as the objective
// compares them (simulation_rows.h), and for every row a stage reached
// dV/dx_1..5 from the integrator's sensitivities, so that the least-squares
// Jacobian of the residuals (measured minus simulated) is dr/dx = -dV/dx.
//
// A row a stage did not reach has no derivative: its simulated voltage is
// the constant 0 while the reach stays as it is (where the reach changes,
// the rows are not differentiable at all). A stage's last row at its
// cut-off has the derivative along the cut-off's moving time, which is 0 up
// to rounding: the voltage there is the cut-off's.
#pragma once

#include <vector>

#include "cell/reaction.h"
#include "estimation/run_inputs.h"
#include "estimation/simulation_rows.h"

namespace vrfb::estimation {

// What the sensitivities add to a simulation's work, in state residual
// evaluations: per sensitivity evaluation and per step (the sensitivities'
// corrector solves, error weights and interpolation). Fitted to the
// instructions (callgrind) of simulations with and without sensitivities at
// 14 points of the least-squares fits of examples/basic and
// examples/noiseless: with them the formula below is within 4 % of every
// measured ratio (2.55 to 3.09).
inline constexpr double kSensitivityEvaluationCost = 1.35;
inline constexpr double kSensitivityStepCost = 3.6;

// The work of a simulation with sensitivities out of the error test, whose
// state residual evaluations R are those of the plain simulation at the same
// point, in units of that plain simulation (whose work is taken as
// proportional to R): 1 + (1.35 S + 3.6 steps) / R for S sensitivity
// evaluations. 1 when R is 0 (no integration).
inline double plainSimulationUnits(int R, int S, int steps) {
  if (R <= 0) return 1.0;
  return 1.0 + (kSensitivityEvaluationCost * S + kSensitivityStepCost * steps) / R;
}

struct RowSensitivities {
  SimulationRows rows;       // as simulateRows gives them at X
  double objective = 0.0;    // ESTIMATE's value at X (bit for bit with the default options)
  bool derivatives = false;  // dVdx holds the derivatives: both stages ended
                             // at their last output time or their cut-off
  // [2N x 5]: row r (rows' order: r = 2(i-1) + s-1 for row i of stage s)
  // at dVdx[5r .. 5r+4]; 0 for a row its stage did not reach.
  std::vector<double> dVdx;
  // dt*/dx_1..5 of stage s's cut-off time t* (the time of its last row) at
  // cutoffTime[s-1][0..4], for a stage that stopped at its cut-off; 0 for
  // one that did not (its last row's time is a fixed output time).
  double cutoffTime[2][kParameters] = {};
  // The integration's cost, both stages: the state's residual evaluations
  // (those of the same simulation without sensitivities, with the default
  // options), the integrator's NSENSEVAL (calls of the sensitivity
  // residual, each giving all five columns, and the state residuals of the
  // sensitivities' own matrices) and the steps. On examples/basic one
  // simulation with sensitivities takes 2.6 (near the minimum) to 3.1 (at
  // the starting point) times the instructions of one without.
  int residualEvaluations = 0;
  int sensitivityEvaluations = 0;
  int steps = 0;

  // The simulation's work in units of the same simulation without
  // sensitivities (see plainSimulationUnits).
  double plainSimulations() const {
    return plainSimulationUnits(residualEvaluations, sensitivityEvaluations, steps);
  }

  double derivative(int stage, int i, int k) const {
    return dVdx[static_cast<std::size_t>(kParameters * (2 * (i - 1) + (stage - 1)) + (k - 1))];
  }
};

// Simulates at X with the sensitivities and compares the rows with the
// measured voltages. With the default options the rows, the objective and
// what the simulation prints are those of simulateRows at X, bit for bit.
// Returns the objective.
double simulateRowSensitivities(const double* X, const RunDescription& run, RowSensitivities& out,
                                const cell::SensitivityOptions& options = {});

}  // namespace vrfb::estimation
