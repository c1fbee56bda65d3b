#include "dae/residual_wrapper.h"

#include "common/onebased.h"
#include "dae/slots.h"

namespace vrfb::dae {

void DDSEN(ResFn RES, int NEQ, double T, double* Y, double* YPRIME, double CJ, double* DELTA,
           int& IRES, double* RPAR, int* IPAR, int* IWORK, const ExtArgs& EXT) {
  (void)NEQ;
  RES(T, Y, YPRIME, CJ, DELTA, IRES, RPAR, IPAR, EXT.SENPAR);
  // IRES = 3 is the extensions' marker of an evaluation that does not count.
  Vec1 iwork(IWORK);
  if (IRES != 3) iwork(iw::NRESEVAL) += 1;
}

}  // namespace vrfb::dae
