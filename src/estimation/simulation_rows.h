// One two-stage simulation row by row, as the objective compares it with
// the measured voltages: for every output row of each stage the time, the
// measured and the simulated voltage and the residual measured minus
// simulated, with a simulated voltage of 0 where the stage did not reach
// the row (as the objective counts it). What the fit analysis reports at
// its final point (fit.csv, the figures) is read from this record, made
// once by the simulation that scored the point.
#pragma once

#include <vector>

namespace vrfb::estimation {

struct RowComparison {
  double time = 0;       // where the integrator returned for a reached row;
                         // otherwise the nominal output time
  double measured = 0;   // 0: no measurement (after the stage's cut-off)
  double simulated = 0;  // 0 where the stage did not reach the row
  double residual = 0;   // measured - simulated
  bool reached = false;
  bool counted = false;  // carries information: reached, or measured != 0
};

struct SimulationRows {
  bool ok = false;       // the simulation has residuals (it is not scored with the penalty)
  int N = 0;             // rows per stage
  int reached[2] = {0, 0};            // rows reached by stage one and two
  std::vector<RowComparison> rows;    // [2N]: row i of stage s (1 or 2) at 2(i-1) + s-1

  const RowComparison& at(int stage, int i) const {
    return rows[static_cast<std::size_t>(2 * (i - 1) + (stage - 1))];
  }
};

}  // namespace vrfb::estimation
