/*
 * Runs the two-stage simulation once at a given point and copies what it reached into plain
 * vectors. simulateAt lets ESTIMATE fill a temporary record while its console output is caught as
 * text, then stageRows reads each stage's rows out of that record. Nothing in the result points
 * back into the record, which is freed on return.
 */
#include "simulation.h"

#include <memory>

#include "cell/reaction.h"
#include "common/onebased.h"
#include "estimation/objective.h"
#include "estimation/simulation_rows.h"
#include "estimation/simulation_table.h"
#include "io/console_sink.h"

namespace vrfb::python {

namespace {

const char* endingName(cell::StageEnding e) {
  switch (e) {
    case cell::StageEnding::NoCall:
      return "no-call";
    case cell::StageEnding::LastOutputTime:
      return "last-output-time";
    case cell::StageEnding::CutOff:
      return "cut-off";
    case cell::StageEnding::Failed:
      return "failed";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when an enumerator is added without a name.
  return "no-call";
}

StageRows stageRows(int stage, const cell::StageTrace& trace, const double* table,
                    const double* measured) {
  Mat1<const double> m(measured, 2);
  StageRows s;
  s.stage = stage;
  s.reached = trace.reached;
  s.code = trace.idid;
  s.ending = endingName(trace.ending);
  // Rows count from 1, as in m and shownState, while trace.T counts from 0. A stage that reached
  // no row leaves the three vectors empty.
  for (int i = 1; i <= trace.reached; ++i) {
    s.time.push_back(trace.T[i - 1]);
    s.measured.push_back(m(stage, i));
    const double* y = estimation::shownState(trace, table, i);
    s.state.insert(s.state.end(), y, y + cell::kStateSize);
  }
  return s;
}

}  // namespace

Simulation simulateAt(const Experiment& experiment, const std::vector<double>& x) {
  const estimation::RunDescription& run = experiment.description();
  const estimation::RunInputs& in = run.inputs;
  auto record = std::make_unique<estimation::SimulationRecord>();
  Simulation out;
  out.x = x;
  io::TextSink printed;
  {
    // The inner block ends the redirection before the text is read, also when an exception leaves
    // it.
    const io::ScopedConsoleSink scope(printed);
    estimation::ESTIMATE(x.data(), in.P, in.N, in.measured, out.objective, run, &record->trace,
                         record->table1, record->table2);
  }
  out.messages = printed.text();
  out.stages[0] = stageRows(1, record->trace.stage1, record->table1, in.measured);
  out.stages[1] = stageRows(2, record->trace.stage2, record->table2, in.measured);
  return out;
}

}  // namespace vrfb::python
