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

struct RowSensitivities {
  SimulationRows rows;       // as simulateRows gives them at X
  double objective = 0.0;    // ESTIMATE's value at X (bit for bit with the default options)
  bool derivatives = false;  // dVdx holds the derivatives: both stages ended
                             // at their last output time or their cut-off
  // [2N x 5]: row r (rows' order: r = 2(i-1) + s-1 for row i of stage s)
  // at dVdx[5r .. 5r+4]; 0 for a row its stage did not reach.
  std::vector<double> dVdx;
  // The integration's cost, both stages: the state's residual evaluations
  // (those of the same simulation without sensitivities, with the default
  // options), the integrator's NSENSEVAL (calls of the sensitivity
  // residual, each giving all five columns, and the state residuals of the
  // sensitivities' own matrices) and the steps. On examples/basic one
  // simulation with sensitivities takes 3.1 times the instructions of one
  // without (a sensitivity residual about 7.5 state residuals).
  int residualEvaluations = 0;
  int sensitivityEvaluations = 0;
  int steps = 0;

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
