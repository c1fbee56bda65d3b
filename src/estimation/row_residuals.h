// The rows of the cell's simulation as a residual model for the fitting
// numerics (lsfit/residual_model.h): the 2N residuals measured minus
// simulated voltage of the row walk (simulation_rows.h), row by row, stage
// one then stage two (r[2(i-1)] = v1_i - V1(i), r[2(i-1)+1] = v2_i - V2(i)),
// with a simulated voltage of 0 where a stage did not reach the row, exactly
// as the objective counts them. A row counts when the stage reached it or
// its measured value is not 0. A simulation that failed has no residuals.
// The simulation's own console messages (a failed integration's code, the
// integrator's reports) are not shown.
//
// The residuals are a staircase in x: each row that a cut-off moves past
// changes one residual by about a volt. The smooth piece of a point is the
// number of rows each stage reached and how each ended: it changes exactly
// where a stage reaches another number of rows or ends another way, so the
// difference Jacobian never straddles such a wall.
#pragma once

#include <atomic>
#include <cstdint>

#include "estimation/run_inputs.h"
#include "estimation/simulation_rows.h"
#include "lsfit/residual_model.h"

namespace vrfb::estimation {

// The smooth piece of a simulation (see above), one number for each
// combination of the rows reached and the ending of both stages.
std::int64_t smoothPiece(const SimulationRows& rows);

// The residuals of the rows into r[2N] and, when counted is not null, their
// flags (1: the row counts); the evaluation says whether the simulation
// succeeded and names its piece.
lsfit::Evaluation rowResiduals(const SimulationRows& rows, double* r, unsigned char* counted);

class RowResiduals final : public lsfit::ResidualModel {
 public:
  // The run description must outlive the model.
  explicit RowResiduals(const RunDescription& run) : run_(run) {}

  int parameterCount() const override { return run_.inputs.P; }
  int residualCount() const override { return 2 * run_.inputs.N; }
  lsfit::Evaluation evaluate(const double* x, double* r, unsigned char* counted) const override;

  // The same, keeping the simulation's rows.
  lsfit::Evaluation evaluate(const double* x, double* r, unsigned char* counted,
                             SimulationRows& rows) const;

  // Simulations run so far (safe to read while evaluations run).
  long simulations() const { return simulations_.load(); }

 private:
  const RunDescription& run_;
  mutable std::atomic<long> simulations_{0};
};

}  // namespace vrfb::estimation
