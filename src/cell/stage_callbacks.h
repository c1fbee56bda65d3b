// The root functions, Jacobian routines and output hooks of the two stages.
// Their argument lists are those of the integrator's callbacks
// (dae/callbacks.h), so they can be handed to DDAEINT directly.
#pragma once

namespace vrfb::cell {

// Voltage limits of the stages: the single-precision roundings of 1.7 and
// 0.8, as the experiment's cut-off voltages are stored.
inline constexpr double kChargeCutoff = 1.7000000476837158;
inline constexpr double kDischargeCutoff = 0.800000011920929;
static_assert(kChargeCutoff == static_cast<double>(1.7f));
static_assert(kDischargeCutoff == static_cast<double>(0.8f));

// Stage one: R(1) = Y(7) - 1.7000000476837158 (the charge cut-off).
void RTX2(int NEQ, double T, double* Y, double* YPRIME, int NRT, double* R, double* RPAR,
          int* IPAR, void* SENPAR);
// Stage two: R(1) = Y(7) - 0.800000011920929 (the discharge cut-off).
void RTX211(int NEQ, double T, double* Y, double* YPRIME, int NRT, double* R, double* RPAR,
            int* IPAR, void* SENPAR);

// Jacobian routines of the stages. They do nothing: the iteration matrix is
// formed by finite differences, so the integrator never calls them.
void DJAC1(double T, double* Y, double* YPRIME, double* PD, double CJ, double* RPAR, int* IPAR,
           void* SENPAR, int& IER);
void DJAC111(double T, double* Y, double* YPRIME, double* PD, double CJ, double* RPAR,
             int* IPAR, void* SENPAR, int& IER);

// Per-output hooks of stage one and stage two; they write and change nothing.
void RESULTS(double T, const double* Y, const double* YPRIME, const double* DELTA);
void RESULTS11(double T, const double* Y, const double* YPRIME, const double* DELTA);

}  // namespace vrfb::cell
