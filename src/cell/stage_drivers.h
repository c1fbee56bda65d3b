// The stage drivers of the two-stage simulation: each sets up the integrator
// for the seven cell equations, starts from the stage's initial state and
// calls DDAEINT once per output time, recording the state after each call.
//
// Integrator settings of both stages: tolerances as vectors (RTOLD, ATOLD for
// the six concentrations, RTOLA, ATOLA for the voltage), the first step size
// 0.01, consistent initial values computed on the first call (the voltage
// from the concentrations, the derivatives of the concentrations), every
// other option at its default (dense finite-difference iteration matrix, no
// step-size bound, order up to 5), one root function.
//
// A stage ends at its last output time, at a root of its root function
// (IDID = 5: the voltage reached the stage's cut-off), or on an integrator
// failure (IDID <= 0), whose code is then written to the console as a line
// of its own (io::writeLine: the calling thread's console sink, or standard
// output). Each stage has its own clock starting at T = 0; output time i
// is the running sum of i output intervals.
#pragma once

#include "cell/handover.h"
#include "cell/run_settings.h"

namespace vrfb::cell {

// Work array lengths for NEQ = 7 and NRT = 1, by the simulation's own rule
// 120 + 2*(3*NRT + 10*NEQ + NEQ^2) and 40 + 3*NEQ. Both are larger than the
// integrator needs (175 and 54), which is allowed.
inline constexpr int kRootFunctions = 1;
inline constexpr int kRealWork = 120 + 2 * (3 * kRootFunctions + 10 * kStateSize +
                                            kStateSize * kStateSize);
inline constexpr int kIntegerWork = 40 + 3 * kStateSize;

// Work lengths of a stage with sensitivities to the five parameters
// (NEQ = 42, see dae/ddaeint.h): exactly what the integrator needs.
inline constexpr int kSensitivityEquations = kStateSize * (kParameters + 1);
inline constexpr int kSensitivityRealWork =
    60 + 3 * kSensitivityEquations + 6 * kSensitivityEquations + 3 * kRootFunctions +
    kStateSize * kStateSize + (kParameters + 4) * kStateSize + kStateSize * kStateSize;
inline constexpr int kSensitivityIntegerWork = 40 + 3 * kStateSize;
static_assert(kSensitivityRealWork == 602 && kSensitivityIntegerWork == 61);

// How a stage ended, named from the result code of its last integrator
// call (stageEnding below).
enum class StageEnding {
  NoCall,          // it made no integrator call (no output times)
  LastOutputTime,  // it ran through its last output time
  CutOff,          // it stopped at a root: the voltage reached the stage's cut-off
  Failed,          // its last integrator call failed (IDID <= 0)
};

// The ending of a stage whose last integrator call returned IDID; `called`
// false: it made none (IDID is then not read).
StageEnding stageEnding(int IDID, bool called);

// Whether a stage that ended so has a voltage at every output time it
// reached: it ran through its last output time or stopped at its cut-off.
inline bool endedNormally(StageEnding e) {
  return e == StageEnding::LastOutputTime || e == StageEnding::CutOff;
}

// Where the output times of one stage were reached, and how it ended. For
// callers that show the course of a simulation or compare it row by row;
// the stage drivers fill it when they are given one.
struct StageTrace {
  double* T = nullptr;  // [N] time the integrator returned at output time i
                        // (at a root: the time of the root; at a failed call:
                        // where it stopped); later entries untouched
  int reached = 0;      // number of output times recorded in the table (a
                        // failed call's output time included)
  int idid = 0;         // result code of the stage's last integrator call
                        // (0 when the stage made none)
  StageEnding ending = StageEnding::NoCall;
  double initial[kStateSize] = {};  // the state the stage started from, as
                                    // set before its first integrator call
};

// How a simulation with sensitivities integrates them.
struct SensitivityOptions {
  // The sensitivities take part in the integrator's error test: they are
  // error-controlled, and the state's steps (so every simulated voltage)
  // differ from those of the simulation without them. Out of it (the
  // default) the simulated rows are bit for bit those of REACTION1.
  bool inErrorTest = false;
};

// One stage's derivatives of its recorded voltages with respect to x.
struct StageSensitivities {
  double* dVdx = nullptr;  // [kParameters x N]: column i, dV/dx_1..5 at output
                           // time i, for the output times recorded (the
                           // cut-off's row: the total derivative along the
                           // moving cut-off time, 0 up to rounding; a failed
                           // call's row: 0); later columns untouched
  bool valid = false;      // the rows have derivatives: the stage ended at its
                           // last output time or its cut-off (and stage one
                           // did so too, for stage two)
  double cutoffTime[kParameters] = {};  // dt*/dx of a stage that stopped at its
                                        // cut-off t*: -s_7 / y7' there (0 otherwise)
  int residualEvaluations = 0;     // the state's residual evaluations
  int sensitivityEvaluations = 0;  // the integrator's NSENSEVAL (sensitivity
                                   // residuals and their own matrices' residuals)
  int steps = 0;
};

// The sensitivities of the state stage one hands to stage two: at a
// cut-off, s + y' dt*/dx with dt*/dx = -s_7 / y7' (the root moves with x);
// at the last output time s itself. Not rounded (the state's hand-over is).
struct SensitivityHandover {
  double ds[kParameters * kStateSize] = {};  // block k-1: d(state)/dx_k
  bool valid = false;
};

// What a stage with sensitivities reads and writes besides its table.
struct SensitivityRun {
  SensitivityOptions options;
  StageSensitivities* stage = nullptr;      // this stage's record
  SensitivityHandover* handover = nullptr;  // written by stage one, read by stage two
};

// Stage one, charging from the fixed initial state (IC1S) with the residual
// DRES1 and the root function RTX2, output interval DTOUT1.
//   LRW, LIW  lengths of the work arrays to create (at most kRealWork and
//             kIntegerWork); NRT number of root functions (1).
//   RPAR      the parameters x_k = -ln D_k handed to the residual.
//   IDID      result code of the stage's last integrator call; unchanged when
//             NOUT = 0.
//   TABLE     [7 x N] output table: column i (TABLE[7(i-1)] ...) receives
//             Y(1..7) at output time i; columns of output times the stage
//             does not reach keep their values. Requires NOUT <= N.
//   inputs    the run's simulation settings and conditions (NEQ = 7); the
//             residual routine reaches the conditions, with the quantities
//             formed from them and RPAR, through its SENPAR argument.
//   handover  when the stage ends, receives the state of its last output
//             time (untouched when it reached none).
//   trace     optional record of the output times reached.
void DRIVE(int LRW, int LIW, int NRT, double* RPAR, int& IDID, double* TABLE, int N,
           const SimulationInputs& inputs, Handover& handover, StageTrace* trace = nullptr);

// Stage two, discharging from the handed-over state (ICS11, which empties
// the hand-over) with DRES111 and RTX211, output interval DTOUT2. Arguments
// as for DRIVE.
void DRIVE11(int LRW, int LIW, int NRT, double* RPAR, int& IDID, double* TABLE, int N,
             const SimulationInputs& inputs, Handover& handover, StageTrace* trace = nullptr);

// The stages with the sensitivities of their voltages to x (the parameters
// of the residuals): the same integrations with five sensitivity blocks
// (the residuals' exact sensitivity residuals, cell_sensitivities.h), their
// own work arrays, and `sens` for the options, the stage's record and the
// hand-over of the sensitivities. Stage one's sensitivities start at 0,
// stage two's from the hand-over. Other arguments as above.
void DRIVE(double* RPAR, int& IDID, double* TABLE, int N, const SimulationInputs& inputs,
           Handover& handover, StageTrace* trace, SensitivityRun& sens);
void DRIVE11(double* RPAR, int& IDID, double* TABLE, int N, const SimulationInputs& inputs,
             Handover& handover, StageTrace* trace, SensitivityRun& sens);

}  // namespace vrfb::cell
