#include "cell/reaction.h"

#include <cassert>

namespace vrfb::cell {

void REACTION1(int P, const double* X, int& IDID, double* TABLE1, double* TABLE2, int N,
               const SimulationInputs& inputs, SimulationTrace* trace) {
  assert(P == kParameters);
  // The simulation's own copy of the point: this is what the integrator hands
  // to the residual routines.
  double RPAR[kParameters];
  for (int k = 0; k < P; ++k) RPAR[k] = X[k];

  // The settings admit only NEQ = 7, for which the stage drivers' lengths
  // are fixed.
  assert(inputs.settings.NEQ == kStateSize);
  const int NRT = kRootFunctions;
  const int LRW = kRealWork;
  const int LIW = kIntegerWork;

  Handover handover;
  DRIVE(LRW, LIW, NRT, RPAR, IDID, TABLE1, N, inputs, handover,
        trace != nullptr ? &trace->stage1 : nullptr);
  DRIVE11(LRW, LIW, NRT, RPAR, IDID, TABLE2, N, inputs, handover,
          trace != nullptr ? &trace->stage2 : nullptr);
}

void REACTION1(int P, const double* X, int& IDID, double* TABLE1, double* TABLE2, int N,
               const SimulationInputs& inputs, SimulationTrace* trace,
               SimulationSensitivities& sens, const SensitivityOptions& options) {
  assert(P == kParameters);
  double RPAR[kParameters];
  for (int k = 0; k < P; ++k) RPAR[k] = X[k];
  assert(inputs.settings.NEQ == kStateSize);

  Handover handover;
  SensitivityHandover sensitivities;
  SensitivityRun one{options, &sens.stage1, &sensitivities};
  SensitivityRun two{options, &sens.stage2, &sensitivities};
  DRIVE(RPAR, IDID, TABLE1, N, inputs, handover, trace != nullptr ? &trace->stage1 : nullptr,
        one);
  DRIVE11(RPAR, IDID, TABLE2, N, inputs, handover, trace != nullptr ? &trace->stage2 : nullptr,
          two);
  // Stage two's rows depend on x through stage one's end as well.
  sens.stage2.valid = sens.stage2.valid && sens.stage1.valid;
}

}  // namespace vrfb::cell
