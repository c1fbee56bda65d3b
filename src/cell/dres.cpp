#include "cell/dres.h"

#include "cell/cell_model.h"

namespace vrfb::cell {

namespace {

// IRES value that makes the integrator stop and return to its caller.
constexpr int kIresStop = -2;

}  // namespace

void DRES1(double /*T*/, double* Y, double* YPRIME, double /*CJ*/, double* DELTA, int& IRES,
           double* RPAR, int* /*IPAR*/, void* /*SENPAR*/) {
  ExperimentalConditions conditions;
  if (readExperimentalConditions(kConditionsFile, conditions, kConditionsLines)) {
    IRES = kIresStop;
    return;
  }
  stageOneResidual(conditions, Y, YPRIME, RPAR, DELTA);
}

void DRES111(double /*T*/, double* Y, double* YPRIME, double /*CJ*/, double* DELTA, int& IRES,
             double* RPAR, int* /*IPAR*/, void* /*SENPAR*/) {
  ExperimentalConditions conditions;
  if (readExperimentalConditions(kConditionsFile, conditions, kConditionsLines)) {
    IRES = kIresStop;
    return;
  }
  stageTwoResidual(conditions, Y, YPRIME, RPAR, DELTA);
}

}  // namespace vrfb::cell
