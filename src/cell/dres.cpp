#include "cell/dres.h"

#include "cell/cell_model.h"

namespace vrfb::cell {

namespace {

// IRES value that makes the integrator stop and return to its caller.
constexpr int kIresStop = -2;

using StageModel = void (*)(const ExperimentalConditions&, const double*, const double*,
                            const double*, double*);

// The part both stages share: the conditions as the file holds them now,
// then the stage's own model.
void evaluateStage(StageModel model, const double* Y, const double* YPRIME, const double* RPAR,
                   double* DELTA, int& IRES) {
  ExperimentalConditions conditions;
  if (readExperimentalConditions(kConditionsFile, conditions, kConditionsLines)) {
    IRES = kIresStop;
    return;
  }
  model(conditions, Y, YPRIME, RPAR, DELTA);
}

}  // namespace

void DRES1(double /*T*/, double* Y, double* YPRIME, double /*CJ*/, double* DELTA, int& IRES,
           double* RPAR, int* /*IPAR*/, void* /*SENPAR*/) {
  evaluateStage(stageOneResidual, Y, YPRIME, RPAR, DELTA, IRES);
}

void DRES111(double /*T*/, double* Y, double* YPRIME, double /*CJ*/, double* DELTA, int& IRES,
             double* RPAR, int* /*IPAR*/, void* /*SENPAR*/) {
  evaluateStage(stageTwoResidual, Y, YPRIME, RPAR, DELTA, IRES);
}

}  // namespace vrfb::cell
