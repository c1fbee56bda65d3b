// The objective of the estimation and its forward-difference gradient.
//
// ESTIMATE scores a point X by one two-stage simulation (REACTION1): the sum
// over the N output times of the squared differences between measured and
// simulated voltage of both stages, divided by 2N - 5 (the compared values
// less the five fitted variables). Output times a stage did not reach count
// with a simulated voltage of 0. A simulation whose last integrator call
// failed (IDID <= 0) scores the penalty 1.0e13 instead, and so does one
// without output times (NOUT = 0), which makes no integrator call.
//
// MY_GRAD forms the gradient by forward differences with the step
// h_k = (XUPP(k) - XLOW(k)) * 1.0e-4, one simulation per variable.
//
// The measured table is stored as pairs: measured[2(i-1)] = v1_i (stage one)
// and measured[2(i-1)+1] = v2_i (stage two), i = 1..N.
//
// Both return an input error when the simulation's settings files cannot be
// read (see REACTION1); the value arguments are then not to be used.
#pragma once

#include <optional>

#include "cell/reaction.h"
#include "io/free_format.h"

namespace vrfb::estimation {

inline constexpr double kPenalty = 1.0e13;
inline constexpr double kGradientStep = 1.0e-4;

//   X        [P] point (not changed); P parameter count; N rows (>= 3).
//   FVAL     out: objective value at X.
//   trace    optional record of the simulation's output times.
//   TABLE1, TABLE2  optional [7 x N] arrays receiving the simulated tables
//            (component 7 of every output time is first set to 0; nothing
//            else is set before the simulation).
[[nodiscard]] std::optional<io::ReadError> ESTIMATE(const double* X, int P, int N,
                                                    const double* measured, double& FVAL,
                                                    cell::SimulationTrace* trace = nullptr,
                                                    double* TABLE1 = nullptr,
                                                    double* TABLE2 = nullptr);

//   X        [P] base point: each variable is moved by its step in turn and
//            restored by subtracting the same step (so it may differ from
//            its entry value in the last bit).
//   XLOW, XUPP  [P] bounds; FVAL the objective at X (from ESTIMATE).
//   GRAD     out: [P] gradient; all 0 without any simulation when FVAL is
//            a NaN.
[[nodiscard]] std::optional<io::ReadError> MY_GRAD(double* X, const double* XLOW,
                                                   const double* XUPP, double FVAL, int P, int N,
                                                   const double* measured, double* GRAD);

}  // namespace vrfb::estimation

using vrfb::estimation::ESTIMATE;
using vrfb::estimation::MY_GRAD;
