// REACTION1: one complete two-stage simulation of the cell for one point of
// the optimizer. Stage one charges the cell from a fixed initial state until
// the voltage reaches 1.7000000476837158 or the last output time passes;
// stage two discharges it from stage one's last recorded state until the
// voltage falls to 0.800000011920929 or the last output time passes.
//
// The settings ("daeinput.txt" and "Experimental conditions.txt" in the
// current directory, of which the simulation takes the first four values)
// are read afresh on every call.
#pragma once

#include <optional>

#include "cell/stage_drivers.h"
#include "io/free_format.h"

namespace vrfb::cell {

// Number of model parameters, x_k = -ln D_k of V2+, V3+, V4+, V5+, protons.
inline constexpr int kModelParameters = 5;

// Where the output times of both stages were reached (see StageTrace).
struct SimulationTrace {
  StageTrace stage1;
  StageTrace stage2;
};

// Runs stage one, then stage two (whatever stage one returned).
//   P       parameter count (5); X the P parameters (copied, not changed).
//   IDID    result code of the last integrator call of the simulation
//           (normally stage two's; unchanged when NOUT = 0).
//   TABLE1, TABLE2  [7 x N] output tables of the stages (see DRIVE).
//   N       number of output times the tables can hold.
//   trace   optional record of the output times reached; the T arrays of
//           both stages must hold N values.
// Returns an input error when the settings cannot be read or lie outside
// what the model takes (ND 6, NA 1, NOUT 0 to N); nothing is simulated then.
// Also returns one when a stage's residual routine could not read the
// conditions file (the file changed during the simulation): the stage has
// then ended with IDID = -11, and stage two is not run after stage one.
[[nodiscard]] std::optional<io::ReadError> REACTION1(int P, const double* X, int& IDID,
                                                     double* TABLE1, double* TABLE2, int N,
                                                     SimulationTrace* trace = nullptr);

}  // namespace vrfb::cell

using vrfb::cell::REACTION1;
