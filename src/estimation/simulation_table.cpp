/*
 * Evaluates the objective once at the run's starting point with a record attached, then prints the
 * recorded states of both stages as CSV. ESTIMATE fills the traces and the two state tables;
 * writeStage walks one stage's rows and takes each state through shownState. The simulation must
 * finish before any row is written, since the rows read what it left in the record.
 */
#include "estimation/simulation_table.h"

#include "cell/reaction.h"
#include "common/onebased.h"
#include "estimation/objective.h"
#include "estimation/simulation_rows.h"
#include "io/console_sink.h"

namespace vrfb::estimation {

// A stage that failed where it started has computed no state: its row
// shows the state the stage started from.
const double* shownState(const cell::StageTrace& trace, const double* table, int i) {
  const bool stoppedAtStart = trace.ending == cell::StageEnding::Failed && i == 1 &&
                              trace.T[0] == 0.0;
  // States lie one after another, and i counts from 1: with seven components, row 3 starts at
  // offset 14.
  return stoppedAtStart ? trace.initial : table + static_cast<std::size_t>(cell::kStateSize) * (i - 1);
}

namespace {

void writeStage(std::FILE* out, int stage, const cell::StageTrace& trace, const double* table,
                const double* measured) {
  Mat1<const double> m(measured, 2);
  for (int i = 1; i <= trace.reached; ++i) {
    std::fprintf(out, "%d,%d,%.17g,%.17g", stage, i, trace.T[i - 1], m(stage, i));
    const double* y = shownState(trace, table, i);
    for (int j = 0; j < cell::kStateSize; ++j) std::fprintf(out, ",%.17g", y[j]);
    std::fputc('\n', out);
  }
}

}  // namespace

void writeSimulationTable(const RunDescription& run, std::FILE* out) {
  const RunInputs& in = run.inputs;
  SimulationRecord record;
  const cell::SimulationTrace& trace = record.trace;
  double fval = 0.0;
  io::TextSink printed;
  {
    // The redirection lasts for this block only, so the captured text is complete when it is
    // copied to stderr below.
    io::ScopedConsoleSink scope(printed);
    ESTIMATE(in.X, in.P, in.N, in.measured, fval, run, &record.trace, record.table1,
             record.table2);
  }
  std::fwrite(printed.text().data(), 1, printed.text().size(), stderr);
  std::fputs("stage,index,time,measured_voltage,V2,V3,V4,V5,H_pos,H_neg,voltage\n", out);
  writeStage(out, 1, trace.stage1, record.table1, in.measured);
  writeStage(out, 2, trace.stage2, record.table2, in.measured);
  std::fprintf(out, "objective,%.17g\n", fval);
  std::fflush(out);
}

}  // namespace vrfb::estimation
