#include "dae/interpolate.h"

#include "common/onebased.h"

namespace vrfb::dae {

void DDATRP(double X, double XOUT, double* YOUT, double* YPOUT, int NEQ, int LDPHI, int KOLD,
            const double* PHI, const double* PSI) {
  Vec1 yout(YOUT), ypout(YPOUT);
  Vec1 psi(PSI);
  Mat1 phi(PHI, LDPHI);
  const double temp1 = XOUT - X;
  for (int i = 1; i <= NEQ; ++i) {
    yout(i) = phi(i, 1);
    ypout(i) = 0.0;
  }
  // Newton form of the interpolant through the last KOLD+1 points: C is the
  // product of the node factors, D its derivative, both built term by term.
  double c = 1.0;
  double d = 0.0;
  double gamma = temp1 / psi(1);
  for (int j = 2; j <= KOLD + 1; ++j) {
    d = d * gamma + c / psi(j - 1);
    c = c * gamma;
    gamma = (temp1 + psi(j - 1)) / psi(j);
    for (int i = 1; i <= NEQ; ++i) {
      yout(i) = yout(i) + c * phi(i, j);
      ypout(i) = ypout(i) + d * phi(i, j);
    }
  }
}

}  // namespace vrfb::dae
