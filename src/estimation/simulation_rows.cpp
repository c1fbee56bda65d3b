/*
 * Runs a simulation, or stands in for one once the run is asked to stop, and compares its voltages
 * with the measured ones. simulateRows provides the storage and calls simulateAndCompare, which
 * zeroes the voltages, fills trace and tables, has compareRows form the rows and scores them with
 * sumOfSquares. Everything after the simulation step reads only the trace and the tables, so both
 * sources take the same path.
 */
#include "estimation/simulation_rows.h"

#include <algorithm>
#include <cassert>

#include "common/onebased.h"
#include "estimation/objective.h"

namespace vrfb::estimation {

namespace {

// In place of a simulation of a run asked to stop: both stages at their
// NOUT nominal output times with the measured voltages (without output
// times, no call, as a simulation makes none then).
void stoppedSimulation(int N, const double* measured, const cell::RunSettings& settings,
                       cell::SimulationTrace& trace, double* TABLE1, double* TABLE2) {
  Mat1<const double> m(measured, 2);
  double* const tables[2] = {TABLE1, TABLE2};
  const double interval[2] = {settings.DTOUT1, settings.DTOUT2};
  // Capped at N because the tables and the measured pairs are only sure to hold N rows.
  const int rows = std::min(settings.NOUT, N);
  for (int s = 1; s <= 2; ++s) {
    cell::StageTrace& stage = s == 1 ? trace.stage1 : trace.stage2;
    Mat1 y(tables[s - 1], cell::kStateSize);
    double nominal = 0.0;
    for (int i = 1; i <= rows; ++i) {
      // Summed step by step as in compareRows, so that both give identical times.
      nominal = nominal + interval[s - 1];
      stage.T[i - 1] = nominal;
      y(cell::kVoltage, i) = m(s, i);
    }
    stage.reached = rows;
    stage.idid = 0;
    // With NOUT = 0 there are no rows to claim, and the stage is marked as one that made no call.
    stage.ending = rows > 0 ? cell::StageEnding::LastOutputTime : cell::StageEnding::NoCall;
  }
}

}  // namespace

void compareRows(const cell::SimulationTrace& trace, const double* TABLE1, const double* TABLE2,
                 int N, const double* measured, const cell::RunSettings& settings,
                 RowComparison* rows) {
  Mat1<const double> m(measured, 2);
  const double* const tables[2] = {TABLE1, TABLE2};
  const double interval[2] = {settings.DTOUT1, settings.DTOUT2};
  for (int s = 1; s <= 2; ++s) {
    const cell::StageTrace& stage = trace.stage(s);
    Mat1<const double> y(tables[s - 1], cell::kStateSize);
    double nominal = 0.0;
    // Runs over all N rows, not just the reached ones. Example: with an interval of 10 and 2 rows
    // reached, row 3 gets time 30 and simulated 0; a measured 1.3 then leaves residual 1.3 and
    // counts, while a measured 0 leaves residual 0 and does not.
    for (int i = 1; i <= N; ++i) {
      nominal = nominal + interval[s - 1];
      RowComparison& row = rows[2 * (i - 1) + (s - 1)];
      row.reached = i <= stage.reached;
      row.time = row.reached ? stage.T[i - 1] : nominal;
      row.measured = m(s, i);
      row.simulated = row.reached ? y(cell::kVoltage, i) : 0.0;
      row.residual = row.measured - row.simulated;
      row.counted = row.reached || row.measured != 0.0;
    }
  }
}

double sumOfSquares(const RowComparison* rows, int N) {
  double sum = 0.0;
  for (int i = 1; i <= N; ++i) {
    const double d1 = rows[2 * (i - 1)].residual;
    const double d2 = rows[2 * (i - 1) + 1].residual;
    // The pair is added first and then joined to the sum; another grouping could change the last
    // bits of the objective.
    sum = sum + (d1 * d1 + d2 * d2);
  }
  return sum;
}

double simulateAndCompare(const double* X, int P, int N, const double* measured,
                          const RunDescription& run, cell::SimulationTrace& trace,
                          double* TABLE1, double* TABLE2, RowComparison* rows) {
  assert(N >= kMinRows && N <= kMaxRows);
  Mat1 y1(TABLE1, cell::kStateSize), y2(TABLE2, cell::kStateSize);
  // Output times a stage does not reach keep this 0 and count in full.
  for (int i = 1; i <= N; ++i) {
    y1(cell::kVoltage, i) = 0.0;
    y2(cell::kVoltage, i) = 0.0;
  }
  int IDID = 0;
  // Looked at once per simulation: a stop set after this test takes effect at the next one.
  if (run.stopped()) {
    stoppedSimulation(N, measured, run.simulation.settings, trace, TABLE1, TABLE2);
  } else {
    cell::REACTION1(P, X, IDID, TABLE1, TABLE2, N, run.simulation, &trace);
  }
  compareRows(trace, TABLE1, TABLE2, N, measured, run.simulation.settings, rows);
  // A simulation that failed, or produced no voltages at all (no output
  // times), scores the penalty.
  if (!trace.succeeded()) return kPenalty;
  return sumOfSquares(rows, N) / (2 * N - kParameters);
}

double simulateRows(const double* X, const RunDescription& run, SimulationRows& out) {
  const RunInputs& in = run.inputs;
  const int N = in.N;
  // Lives only for this call, and its trace points into its own arrays, so whatever the caller
  // needs is copied into out below.
  SimulationRecord record;
  const cell::SimulationTrace& trace = record.trace;
  out.N = N;
  // Sized before data() is passed on, since compareRows writes 2N entries without growing the
  // vector. It also clears what a reused out held.
  out.rows.assign(static_cast<std::size_t>(2 * N), RowComparison{});
  const double fval = simulateAndCompare(X, in.P, N, in.measured, run, record.trace,
                                         record.table1, record.table2, out.rows.data());
  out.ok = trace.succeeded();
  for (int s = 1; s <= 2; ++s) {
    out.reached[s - 1] = trace.stage(s).reached;
    out.ending[s - 1] = trace.stage(s).ending;
  }
  return fval;
}

}  // namespace vrfb::estimation
