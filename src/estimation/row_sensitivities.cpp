/*
 * Runs one simulation with sensitivities and repacks the result into the row order the objective
 * uses. The integrator writes voltages and derivatives into per-stage tables; compareRows forms
 * the residuals from the trace and the voltages, and the derivatives are then interleaved so that
 * row r of dVdx belongs to row r of out.rows.
 */
#include "estimation/row_sensitivities.h"

#include <cassert>
#include <cstddef>

#include "common/onebased.h"
#include "estimation/objective.h"

namespace vrfb::estimation {

double simulateRowSensitivities(const double* X, const RunDescription& run, RowSensitivities& out,
                                const cell::SensitivityOptions& options) {
  const RunInputs& in = run.inputs;
  const int N = in.N;
  assert(N >= kMinRows && N <= kMaxRows);
  SimulationRecord record;
  Mat1 y1(record.table1, cell::kStateSize), y2(record.table2, cell::kStateSize);
  // Output times a stage does not reach keep this 0 and count in full.
  for (int i = 1; i <= N; ++i) {
    y1(cell::kVoltage, i) = 0.0;
    y2(cell::kVoltage, i) = 0.0;
  }
  std::vector<double> dV1(static_cast<std::size_t>(kParameters * N), 0.0);
  std::vector<double> dV2(dV1.size(), 0.0);
  cell::SimulationSensitivities sens;
  // The integrator writes through these pointers, so they must be set before REACTION1 and the
  // vectors must not be resized until the copy below is done.
  sens.stage1.dVdx = dV1.data();
  sens.stage2.dVdx = dV2.data();
  int IDID = 0;
  cell::REACTION1(in.P, X, IDID, record.table1, record.table2, N, run.simulation, &record.trace,
                  sens, options);

  out.rows.N = N;
  out.rows.rows.assign(static_cast<std::size_t>(2 * N), RowComparison{});
  compareRows(record.trace, record.table1, record.table2, N, in.measured,
              run.simulation.settings, out.rows.rows.data());
  const cell::SimulationTrace& trace = record.trace;
  out.rows.ok = trace.succeeded();
  for (int s = 1; s <= 2; ++s) {
    out.rows.reached[s - 1] = trace.stage(s).reached;
    out.rows.ending[s - 1] = trace.stage(s).ending;
  }
  // A simulation that failed, or produced no voltages at all, scores the
  // penalty, as ESTIMATE does.
  out.objective = trace.succeeded() ? sumOfSquares(out.rows.rows.data(), N) / (2 * N - kParameters)
                                    : kPenalty;

  // The copy below runs whatever this flag says, so a caller must test it before using dVdx.
  out.derivatives = sens.stage1.valid && sens.stage2.valid;
  out.dVdx.assign(static_cast<std::size_t>(2 * N * kParameters), 0.0);
  const double* const stageTables[2] = {dV1.data(), dV2.data()};
  for (int s = 1; s <= 2; ++s) {
    Mat1<const double> dV(stageTables[s - 1], kParameters);
    // Rows past the stage's reach keep the 0 from assign.
    for (int i = 1; i <= trace.stage(s).reached; ++i) {
      for (int k = 1; k <= kParameters; ++k) {
        // Example: stage 2, row 3, k = 4 goes to 5 * (2 * 2 + 1) + 3 = 28, the slot
        // RowSensitivities::derivative(2, 3, 4) reads.
        out.dVdx[static_cast<std::size_t>(kParameters * (2 * (i - 1) + (s - 1)) + (k - 1))] =
            dV(k, i);
      }
    }
  }
  for (int s = 1; s <= 2; ++s) {
    for (int k = 0; k < kParameters; ++k) out.cutoffTime[s - 1][k] = sens.stage(s).cutoffTime[k];
  }
  out.residualEvaluations = sens.stage1.residualEvaluations + sens.stage2.residualEvaluations;
  out.sensitivityEvaluations =
      sens.stage1.sensitivityEvaluations + sens.stage2.sensitivityEvaluations;
  out.steps = sens.stage1.steps + sens.stage2.steps;
  return out.objective;
}

}  // namespace vrfb::estimation
