#include "cell/dres.h"

#include <cassert>

#include "cell/cell_model.h"

namespace vrfb::cell {

namespace {

const ModelConstants& constantsOf(void* SENPAR) {
  assert(SENPAR != nullptr);
  return *static_cast<const ModelConstants*>(SENPAR);
}

}  // namespace

void DRES1(double /*T*/, double* Y, double* YPRIME, double /*CJ*/, double* DELTA, int& /*IRES*/,
           double* /*RPAR*/, int* /*IPAR*/, void* SENPAR) {
  stageOneResidual(constantsOf(SENPAR), Y, YPRIME, DELTA);
}

void DRES111(double /*T*/, double* Y, double* YPRIME, double /*CJ*/, double* DELTA,
             int& /*IRES*/, double* /*RPAR*/, int* /*IPAR*/, void* SENPAR) {
  stageTwoResidual(constantsOf(SENPAR), Y, YPRIME, DELTA);
}

}  // namespace vrfb::cell
