#include "cell/reaction.h"

#include <cassert>

namespace vrfb::cell {

namespace {

// Result code of an integration that its residual routine stopped
// (IRES = -2): here only when the conditions file could not be read.
constexpr int kResidualStopped = -11;

// After a stage that its residual routine stopped, the conditions file's own
// error, if it is still unreadable: a file that became unreadable during the
// simulation ends the run as an input error, not as a failed simulation.
std::optional<io::ReadError> conditionsError(int IDID) {
  if (IDID != kResidualStopped) return std::nullopt;
  ExperimentalConditions conditions;
  return readExperimentalConditions(kConditionsFile, conditions, kConditionsLines);
}

}  // namespace

std::optional<io::ReadError> REACTION1(int P, const double* X, int& IDID, double* TABLE1,
                                       double* TABLE2, int N, SimulationTrace* trace) {
  assert(P == kModelParameters);
  // The simulation's own copy of the point: this is what the integrator hands
  // to the residual routines.
  double RPAR[kModelParameters];
  for (int k = 0; k < P; ++k) RPAR[k] = X[k];

  RunSettings settings;
  if (auto error = readRunSettings(N, settings)) return error;

  // The settings admit only NEQ = 7, for which the stage drivers' lengths
  // are fixed.
  assert(settings.NEQ == kStateSize);
  const int NRT = kRootFunctions;
  const int LRW = kRealWork;
  const int LIW = kIntegerWork;

  Handover handover;
  DRIVE(LRW, LIW, NRT, RPAR, IDID, TABLE1, N, settings, handover,
        trace != nullptr ? &trace->stage1 : nullptr);
  if (auto error = conditionsError(IDID)) return error;
  DRIVE11(LRW, LIW, NRT, RPAR, IDID, TABLE2, N, settings, handover,
          trace != nullptr ? &trace->stage2 : nullptr);
  return conditionsError(IDID);
}

}  // namespace vrfb::cell
