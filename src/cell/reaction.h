// REACTION1: one complete two-stage simulation of the cell for one point of
// the optimizer. Stage one charges the cell from a fixed initial state until
// the voltage reaches 1.7000000476837158 or the last output time passes;
// stage two discharges it from stage one's last recorded state until the
// voltage falls to 0.800000011920929 or the last output time passes.
//
// The settings and conditions come from the run description, read once when
// the run starts: a simulation reads no file. Everything the simulation
// prints (integrator messages, failure codes) goes to the calling thread's
// console sink (io/console_sink.h), or to standard output.
#pragma once

#include "cell/run_settings.h"
#include "cell/stage_drivers.h"

namespace vrfb::cell {

// Where the output times of both stages were reached and how each ended
// (see StageTrace).
struct SimulationTrace {
  StageTrace stage1;
  StageTrace stage2;

  const StageTrace& stage(int s) const { return s == 1 ? stage1 : stage2; }
  // A simulation succeeds when its last stage, stage two, ran through its
  // last output time or stopped at its cut-off: the result code of its last
  // integrator call is then positive. It fails when that call failed, and
  // when no stage made a call (no output times).
  bool succeeded() const { return endedNormally(stage2.ending); }
};

// Runs stage one, then stage two (whatever stage one returned).
//   P       parameter count (kParameters); X the P parameters (copied, not
//           changed).
//   IDID    result code of the last integrator call of the simulation
//           (normally stage two's; unchanged when NOUT = 0).
//   TABLE1, TABLE2  [7 x N] output tables of the stages (see DRIVE).
//   N       number of output times the tables can hold (NOUT <= N).
//   inputs  the run's simulation settings and conditions (NEQ = 7), as
//           readSimulationInputs checked them.
//   trace   optional record of the output times reached; the T arrays of
//           both stages must hold N values.
// Touches nothing but its arguments, so simulations may run side by side.
void REACTION1(int P, const double* X, int& IDID, double* TABLE1, double* TABLE2, int N,
               const SimulationInputs& inputs, SimulationTrace* trace = nullptr);

// The derivatives of one simulation's voltages with respect to x.
struct SimulationSensitivities {
  StageSensitivities stage1;  // dVdx arrays [5 x N] are the caller's
  StageSensitivities stage2;

  const StageSensitivities& stage(int s) const { return s == 1 ? stage1 : stage2; }
};

// The same simulation with the sensitivities of every recorded voltage to
// the P = 5 parameters x: stage one's rows from its own sensitivities,
// stage two's from those it starts with (stage one's at the hand-over, along
// the moving cut-off time when stage one stopped there), each cut-off's row
// along its own moving time. With the default options (sensitivities out of
// the error test) TABLE1, TABLE2, IDID and the trace are bit for bit those of
// REACTION1 at X. sens.stage1.dVdx and sens.stage2.dVdx must hold 5*N
// values.
void REACTION1(int P, const double* X, int& IDID, double* TABLE1, double* TABLE2, int N,
               const SimulationInputs& inputs, SimulationTrace* trace,
               SimulationSensitivities& sens, const SensitivityOptions& options = {});

}  // namespace vrfb::cell
