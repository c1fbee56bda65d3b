// The routines an integration takes from its caller. Vectors are pointers to
// their first element (element i of the formulas is p[i-1]). Every callable
// that accepts these arguments will do: a lambda, a function or a function
// object; scalars may be taken by value or by reference.
#pragma once

#include "common/function_ref.h"

namespace vrfb::dae {

// RES(T, Y, YPRIME, CJ, DELTA, IRES, RPAR, IPAR, SENPAR): stores
// F(T, Y, YPRIME) into DELTA (NEQ values). IRES is 0 on entry; the routine
// may set -1 (point unusable, retry with a smaller step) or -2 (stop).
using ResFn = FunctionRef<void(double t, double* y, double* yprime, double cj, double* delta,
                               int& ires, double* rpar, int* ipar, void* senpar)>;

// RT(NEQ, T, Y, YPRIME, NRT, R, RPAR, IPAR, SENPAR): stores the NRT root
// function values into R.
using RootFn = FunctionRef<void(int neq, double t, double* y, double* yprime, int nrt,
                                double* r, double* rpar, int* ipar, void* senpar)>;

// JAC(T, Y, YPRIME, PD, CJ, RPAR, IPAR, SENPAR, IER): stores dF/dy + CJ*dF/dy'
// into PD, which the integrator has cleared (dense by columns, or band storage
// with leading dimension 2*ML+MU+1). Called only when INFO(5) = 1.
using JacFn = FunctionRef<void(double t, double* y, double* yprime, double* pd, double cj,
                               double* rpar, int* ipar, void* senpar, int& ier)>;

// PSOL: preconditioner solve of the Krylov extension; never called on the
// direct path. Solves P*x = B in place.
using PsolFn = FunctionRef<void(int neq, double t, double* y, double* yprime, double cj,
                                double* b, int& ier, double* rpar, int* ipar, void* senpar)>;

}  // namespace vrfb::dae
