// The vanadium redox flow cell as a system of seven differential-algebraic
// equations F(y, y') = 0, in its charging (stage one) and discharging
// (stage two) form, and the experimental conditions it depends on (read by
// readExperimentalConditions, cell/run_settings.h).
//
// State y (and y'), seven values:
//   y1  V2+ concentration, negative side       (differential)
//   y2  V3+ concentration, negative side       (differential)
//   y3  V4+ concentration, positive side       (differential)
//   y4  V5+ concentration, positive side       (differential)
//   y5  proton concentration, positive side    (differential)
//   y6  proton concentration, negative side    (differential)
//   y7  cell voltage                           (algebraic; y7' is never read)
// Parameters rpar(1..kParameters) = x_k = -ln D_k, the membrane diffusion
// coefficients of V2+, V3+, V4+, V5+ and protons; entries beyond the last are
// not read.
//
// Residuals 1 to 6 have the form y_i' + h_i(y), residual 7 is the modelled
// cell voltage minus y7. Every constant and every term is evaluated exactly
// as the model states it, left to right, so that the residuals are the same
// to the last bit on every machine. Nothing is checked: a zero or negative
// concentration under a logarithm, square root or reciprocal gives
// non-finite residuals, which the integrator's error control deals with.
#pragma once

namespace vrfb::cell {

// The model's parameters: x_k = -ln D_k of V2+, V3+, V4+, V5+ and protons,
// in this order (the fitted variables of an estimation).
inline constexpr int kParameters = 5;

// The model's state: six concentrations (differential) and the cell voltage
// (algebraic), in the order of the list above.
inline constexpr int kStateDifferential = 6;
inline constexpr int kStateAlgebraic = 1;
inline constexpr int kStateSize = kStateDifferential + kStateAlgebraic;
// The component that holds the cell voltage (y7): the value the objective
// compares with the measured voltages.
inline constexpr int kVoltage = kStateSize;

// The eight values of the conditions file, one from the start of each line,
// in file order.
struct ExperimentalConditions {
  double current = 0.0;  // line 1: cell current I (a magnitude; charge and discharge)
  double DTOUT1 = 0.0;   // line 2: output interval of stage one
  double DTOUT2 = 0.0;   // line 3: output interval of stage two
  int NOUT = 0;          // line 4: number of output times per stage (an integer)
  double pNeg = 0.0;     // line 5: negative-electrode rate parameter, kNeg = exp(-pNeg)
  double pPos = 0.0;     // line 6: positive-electrode rate parameter, kPos = exp(-pPos)
  double R = 0.0;        // line 7: ohmic resistance of the cell
  double E0 = 0.0;       // line 8: formal cell potential
};

// What every residual evaluation of one simulation shares: the constants of
// the conditions and the quantities formed from them and from the
// parameters. None of them changes during a simulation, so they are formed
// once, when it starts, each exactly as the residual formulas form it (the
// same operations on the same operands), and the residuals are the same to
// the last bit as if they were formed at every evaluation.
struct ModelConstants {
  double I = 0.0;     // cell current (a magnitude)
  double R = 0.0;     // ohmic resistance
  double E0 = 0.0;    // formal cell potential
  double D1 = 0.0, D2 = 0.0, D3 = 0.0, D4 = 0.0, D5 = 0.0;  // exp(-P_j)
  double kNeg = 0.0;  // exp(-pNeg)
  double kPos = 0.0;  // exp(-pPos)
  double IoverD5 = 0.0;  // I / D5, the first factor of the field factor g
};

// The constants of the conditions c with the parameters rpar[0..4].
ModelConstants modelConstants(const ExperimentalConditions& c, const double* rpar);

// Stage one, charging at the current I: stores the seven residuals into
// delta[0..6]. Reads y[0..6] and yprime[0..5].
void stageOneResidual(const ModelConstants& m, const double* y, const double* yprime,
                      double* delta);

// Stage two, discharging at the same current magnitude: every term that
// carries I (or the field factor) has the opposite sign of stage one, and the
// V3+ field term of the V4+ balance follows the general coefficient rule.
// Same arguments as stageOneResidual.
void stageTwoResidual(const ModelConstants& m, const double* y, const double* yprime,
                      double* delta);

}  // namespace vrfb::cell
