// One two-stage simulation row by row, as the objective compares it with
// the measured voltages: for every output row of each stage the time, the
// measured and the simulated voltage and the residual measured minus
// simulated, with a simulated voltage of 0 where the stage did not reach
// the row (as the objective counts it), and how each stage ended.
//
// The row walk (compareRows) is the one place that forms these rows: the
// objective (ESTIMATE) sums its residuals, the residual models of the fits
// take them, and what the fit analysis reports at its final point
// (fit.csv, the figures) is read from the record of the simulation that
// scored that point.
#pragma once

#include <cstddef>
#include <vector>

#include "cell/reaction.h"
#include "estimation/run_inputs.h"

namespace vrfb::estimation {

struct RowComparison {
  double time = 0;       // where the integrator returned for a reached row
                         // (the cut-off's time, or where a failed call stopped);
                         // otherwise the nominal output time
  double measured = 0;   // 0: no measurement (after the stage's cut-off)
  double simulated = 0;  // 0 where the stage did not reach the row
  double residual = 0;   // measured - simulated
  bool reached = false;
  bool counted = false;  // carries information: reached, or measured != 0
};

struct SimulationRows {
  bool ok = false;       // the simulation succeeded (SimulationTrace::succeeded):
                         // it has residuals, and the objective is their sum
                         // of squares, not the penalty
  int N = 0;             // rows per stage
  int reached[2] = {0, 0};            // rows reached by stage one and two
  cell::StageEnding ending[2] = {cell::StageEnding::NoCall, cell::StageEnding::NoCall};
  std::vector<RowComparison> rows;    // [2N]: row i of stage s (1 or 2) at 2(i-1) + s-1

  const RowComparison& at(int stage, int i) const {
    return rows[static_cast<std::size_t>(2 * (i - 1) + (stage - 1))];
  }
};

// Room for one simulation's output tables and the times of its trace (the
// trace's T arrays point into it, so it is neither copied nor moved).
struct SimulationRecord {
  double table1[cell::kStateSize * kMaxRows];
  double table2[cell::kStateSize * kMaxRows];
  double times1[kMaxRows], times2[kMaxRows];
  cell::SimulationTrace trace;

  SimulationRecord() {
    trace.stage1.T = times1;
    trace.stage2.T = times2;
  }
  SimulationRecord(const SimulationRecord&) = delete;
  SimulationRecord& operator=(const SimulationRecord&) = delete;
};

// The row walk. Compares the simulation whose trace and output tables
// (TABLE1, TABLE2 [7 x N], component 7 the voltage) are given with the
// measured pairs (measured[2(i-1)] stage one, measured[2(i-1)+1] stage two)
// into rows[2N]; the nominal output times are the running sums of the
// stages' output intervals (DTOUT1, DTOUT2 of the settings).
void compareRows(const cell::SimulationTrace& trace, const double* TABLE1, const double* TABLE2,
                 int N, const double* measured, const cell::RunSettings& settings,
                 RowComparison* rows);

// The objective's sum of squares of rows[2N]: over i = 1..N the sum of
// (stage-one residual^2 + stage-two residual^2), in row order.
double sumOfSquares(const RowComparison* rows, int N);

// One simulation at X, compared row by row: ESTIMATE's simulation, kept in
// full. Returns the objective at X, bit for bit ESTIMATE's FVAL. What the
// simulation prints goes to the calling thread's console sink.
double simulateRows(const double* X, const RunDescription& run, SimulationRows& out);

// The simulation of ESTIMATE and its rows into the caller's arrays: the
// tables (voltages first set to 0), the trace (its T arrays must hold N
// values) and rows[2N]. Returns the objective at X (the penalty when the
// simulation failed). A run asked to stop (RunDescription::stop) does not
// integrate: each stage is taken to have run through its NOUT output times
// at their nominal times with exactly the measured voltages, a perfect fit
// there, so that every method ends within a step or two at no cost. (It
// is not a failure: the fitting numerics take a point that once had
// residuals to have them again.)
double simulateAndCompare(const double* X, int P, int N, const double* measured,
                          const RunDescription& run, cell::SimulationTrace& trace,
                          double* TABLE1, double* TABLE2, RowComparison* rows);

}  // namespace vrfb::estimation
