/*
 * Packs the arguments of one integrator call into a single CallArgs and hands it to runCall,
 * keeping no state of its own between calls.
 */
#include "dae/ddaeint.h"

#include "dae/run_control.h"

namespace vrfb {

void DDAEINT(dae::ResFn RES, int NEQ, double& T, double* Y, double* YPRIME, double TOUT,
             int* INFO, double* RTOL, double* ATOL, int& IDID, double* RWORK, int LRW,
             int* IWORK, int LIW, double* RPAR, int* IPAR, dae::JacFn JAC, dae::PsolFn PSOL,
             void* SENPAR, void* EXT20, void* EXT21, void* EXT22, void* EXT23, dae::RootFn RT,
             int NRT, int* JROOT) {
  // The list is positional, so swapping neighbours of one type, such as RTOL and ATOL, still
  // compiles. T and IDID go by address because they are also outputs.
  dae::runCall(dae::CallArgs{RES,  NEQ,    &T,   Y,     YPRIME, TOUT,  INFO,  RTOL,  ATOL,
                             &IDID, RWORK, LRW,  IWORK, LIW,    RPAR,  IPAR,  JAC,   PSOL,
                             SENPAR, EXT20, EXT21, EXT22, EXT23, RT,   NRT,   JROOT});
}

}  // namespace vrfb
