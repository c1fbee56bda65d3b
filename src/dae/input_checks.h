// The integrator's input checks. Each check that fails prints its message
// (reports.h) and makes the function return false; the caller then takes the
// illegal-input exit (INFO(1) = -1, IDID = -33). The first failure decides
// the message.
#pragma once

#include "dae/layout.h"

namespace vrfb::dae {

// The first-call checks, in their order: the option ranges, NEQ, NY
// (stored in IWORK(37)), MAXORD (stored in IWORK(3)), the Krylov controls
// (defaults stored), the initial-value controls (defaults stored when
// INFO(11) != 0 and INFO(17) = 0), the bandwidths, the work lengths (LENRW,
// LENIW, LENPD, LOCWP, LOCIWP, LENIWP and the matrix kind stored in IWORK),
// the constraint codes and the initial Y against them, the component types,
// TOUT != T, NRT >= 0 and HMAX > 0. On success L holds the work layout.
bool checkFirstCall(int NEQ, double T, const double* Y, double TOUT, const int* INFO,
                    double* RWORK, int LRW, int* IWORK, int LIW, int NRT, Layout& L);

// The tolerance check made on every call: no RTOL or ATOL element (1, or 1
// to NY with INFO(2) = 1, RTOL(i) before ATOL(i)) negative, and not all
// zero. With sensitivity blocks (NY < NEQ) the remaining elements are
// checked for negativity too.
bool checkTolerances(int NEQ, int NY, const int* INFO, const double* RTOL, const double* ATOL);

// The option element whose value needs an extension's algorithm (see
// ddaeint.h), or 0 when the direct method covers the call. KIND is the matrix
// kind in use; INFO(11) counts only on a first call. Sensitivities
// (INFO(19) > 0) need the caller's SensitivityProblem in EXT20 (else the
// element is 19) with what the method INFO(20) uses (else 20: a method
// above 2, or its routine or parameter array missing).
int extensionElement(const int* INFO, int KIND, bool first_call, const void* EXT20);

}  // namespace vrfb::dae
