// The settings of one two-stage simulation: the integrator tolerances from
// "daeinput.txt" and the current and output timing from the first four lines
// of "Experimental conditions.txt". Both files are read afresh for every
// simulation, so an edit between simulations takes effect on the next one.
#pragma once

#include <optional>

#include "cell/cell_model.h"
#include "io/free_format.h"

namespace vrfb::cell {

inline constexpr const char* kDaeInputFile = "daeinput.txt";

// The cell models carry exactly this many state values: six concentrations
// (differential) and the cell voltage (algebraic).
inline constexpr int kStateDifferential = 6;
inline constexpr int kStateAlgebraic = 1;
inline constexpr int kStateSize = kStateDifferential + kStateAlgebraic;

struct RunSettings {
  double CURR = 0;    // cell current (read here; the cell models read it themselves)
  double RTOLD = 0;   // relative tolerance of the differential components
  double ATOLD = 0;   // absolute tolerance of the differential components
  double RTOLA = 0;   // relative tolerance of the algebraic component (= RTOLD)
  double ATOLA = 0;   // absolute tolerance of the algebraic component (= ATOLD)
  double DTOUT1 = 0;  // output interval of stage one
  double DTOUT2 = 0;  // output interval of stage two
  int NOUT = 0;       // output times per stage
  int ND = 0;         // differential components
  int NA = 0;         // algebraic components
  int NEQ = 0;        // ND + NA
};

// Reads "daeinput.txt" (ND, NA, RTOLD, ATOLD, one value at the start of each
// of four lines) and the first four values of "Experimental conditions.txt"
// (CURR, DTOUT1, DTOUT2, NOUT) from the current directory, and sets NEQ,
// RTOLA and ATOLA. The other four values of the conditions file are read
// too, and only checked: the cell models read them on every residual
// evaluation, so a file they could not read is reported here.
//
// Settings the cell models and the output tables cannot take are rejected
// with an error naming the file, the line, the value and what is allowed:
// ND other than 6, NA other than 1, a tolerance that is NaN or infinite, a
// current or an output interval that is not a positive finite number, NOUT
// outside 0 .. rowCapacity (the number of output times the caller's tables
// can hold), and pNeg, pPos, R or E0 not finite. A negative or zero
// tolerance is passed on: the integrator refuses it with its own message
// (code -33). On any error the fields read so far keep their new values and
// nothing else is promised.
[[nodiscard]] std::optional<io::ReadError> readRunSettings(int rowCapacity, RunSettings& settings);

}  // namespace vrfb::cell
