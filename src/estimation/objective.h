// The objective of the estimation and its forward-difference gradient.
//
// ESTIMATE scores a point X by one two-stage simulation (REACTION1),
// compared row by row with the measured voltages by the row walk
// (simulation_rows.h): the sum over the N output times of the squared
// differences between measured and simulated voltage of both stages,
// divided by 2N - 5 (the compared values less the five fitted variables).
// Output times a stage did not reach count with a simulated voltage of 0.
// A simulation that failed (its last integrator call failed: IDID <= 0)
// scores the penalty 1.0e13 instead, and so does one without output times
// (NOUT = 0), which makes no integrator call.
//
// MY_GRAD forms the gradient by forward differences with the step
// h_k = (XUPP(k) - XLOW(k)) * 1.0e-4, one simulation per variable, at the
// points gradientPoints() forms.
//
// The measured table is stored as pairs: measured[2(i-1)] = v1_i (stage one)
// and measured[2(i-1)+1] = v2_i (stage two), i = 1..N. The simulations take
// their settings from the run description. Both routines touch nothing but
// their arguments; what the simulations print goes to the calling thread's
// console sink (io/console_sink.h), or to standard output.
#pragma once

#include "cell/reaction.h"
#include "estimation/run_inputs.h"

namespace vrfb::estimation {

inline constexpr double kPenalty = 1.0e13;
inline constexpr double kGradientStep = 1.0e-4;

//   X        [P] point (not changed); P parameter count; N rows (>= 3).
//   FVAL     out: objective value at X.
//   run      the run description (its simulation settings are used).
//   trace    optional record of the simulation's output times and of how
//            each stage ended (its T arrays must hold N values).
//   TABLE1, TABLE2  optional [7 x N] arrays receiving the simulated tables
//            (component 7 of every output time is first set to 0; nothing
//            else is set before the simulation).
void ESTIMATE(const double* X, int P, int N, const double* measured, double& FVAL,
              const RunDescription& run, cell::SimulationTrace* trace = nullptr,
              double* TABLE1 = nullptr, double* TABLE2 = nullptr);

// The P points of the forward differences at X, formed exactly as MY_GRAD
// moves X: for k = 1..P in turn, x_k is moved by its step h_k and restored by
// subtracting the same step, so point k has the components before k as
// restored (each may differ from its entry value in the last bit), x_k + h_k
// and the components after k at their entry values. X is left as restored.
struct GradientPoints {
  double x[kParameters][kParameters];  // x[k-1] is the point of variable k
  double h[kParameters];               // h[k-1] = (XUPP(k) - XLOW(k)) * 1.0e-4
};
void gradientPoints(double* X, const double* XLOW, const double* XUPP, int P,
                    GradientPoints& points);

//   X        [P] base point: moved and restored as gradientPoints says.
//   XLOW, XUPP  [P] bounds; FVAL the objective at X (from ESTIMATE).
//   GRAD     out: [P] gradient, GRAD(k) = (f_k - FVAL) / h_k with f_k the
//            objective at point k; all 0 without any simulation when FVAL
//            is a NaN.
//   run      the run description.
// The simulations run one after another on the calling thread.
void MY_GRAD(double* X, const double* XLOW, const double* XUPP, double FVAL, int P, int N,
             const double* measured, double* GRAD, const RunDescription& run);

}  // namespace vrfb::estimation
