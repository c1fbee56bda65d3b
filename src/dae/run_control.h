// What one call of the integrator does (DDAEINT's body): the first-call
// set-up with the initial values, the continuation of an integration, the
// step loop with its root checks, and the successful, error and
// illegal-input returns. Internal to the integrator; callers use ddaeint.h.
#pragma once

#include "dae/callbacks.h"

namespace vrfb::dae {

// The arguments of one DDAEINT call, in its order.
struct CallArgs {
  ResFn RES;
  int NEQ = 0;
  double* T = nullptr;
  double* Y = nullptr;
  double* YPRIME = nullptr;
  double TOUT = 0.0;
  int* INFO = nullptr;
  double* RTOL = nullptr;
  double* ATOL = nullptr;
  int* IDID = nullptr;
  double* RWORK = nullptr;
  int LRW = 0;
  int* IWORK = nullptr;
  int LIW = 0;
  double* RPAR = nullptr;
  int* IPAR = nullptr;
  JacFn JAC;
  PsolFn PSOL;
  void* SENPAR = nullptr;
  void* EXT20 = nullptr;
  void* EXT21 = nullptr;
  void* EXT22 = nullptr;
  void* EXT23 = nullptr;
  RootFn RT;
  int NRT = 0;
  int* JROOT = nullptr;
};

// Runs one call as the contract in ddaeint.h describes.
void runCall(const CallArgs& args);

}  // namespace vrfb::dae
