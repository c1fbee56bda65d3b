// The settings of the simulations, read once when the run starts: the
// integrator settings from "daeinput.txt" and all eight values of
// "Experimental conditions.txt". Every simulation of the run uses this one
// record; nothing is read again while the run computes. The conditions file
// has a reader of its own as well, for callers that need only its values.
#pragma once

#include <optional>
#include <string>

#include "cell/cell_model.h"
#include "io/free_format.h"

namespace vrfb::cell {

// Names of the two settings files in the working directory.
inline constexpr const char* kDaeInputFile = "daeinput.txt";
inline constexpr const char* kConditionsFile = "Experimental conditions.txt";

// Number of lines of the conditions file that the run reads.
inline constexpr int kConditionsLines = 8;

struct RunSettings {
  double CURR = 0;    // cell current (the cell models take it from the conditions)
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

// The simulation's part of the run description: what every simulation, and
// every residual evaluation within it, takes from the run's input files.
struct SimulationInputs {
  RunSettings settings;               // REACTION1's record (NEQ, tolerances, timing)
  ExperimentalConditions conditions;  // all eight values of the conditions file
};

// Reads the first `lines` values (1 to 8) of the conditions file at `path`
// into the matching fields of `conditions`, one read request per value, so
// that anything after the first value of a line is ignored and lines after
// the last one asked for are never read. Fields of values not asked for are
// left unchanged. Returns the file layer's error (missing file, premature
// end of file, a value that is not a number, a fourth value that is not an
// integer); fields read before the error keep their new values.
// If `valueLines` is given, valueLines[k] receives the file line that held
// value k + 1 (k = 0 .. lines-1): an empty line holds no value, so the
// request that meets it continues on the next line.
[[nodiscard]] std::optional<io::ReadError> readExperimentalConditions(
    const std::string& path, ExperimentalConditions& conditions, int lines = kConditionsLines,
    int* valueLines = nullptr);

// Reads "daeinput.txt" (ND, NA, RTOLD, ATOLD, one value at the start of each
// of four lines) and the eight values of "Experimental conditions.txt" from
// the current directory into `inputs`, and sets NEQ, RTOLA and ATOLA; the
// first four conditions also fill CURR, DTOUT1, DTOUT2 and NOUT.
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
[[nodiscard]] std::optional<io::ReadError> readSimulationInputs(int rowCapacity,
                                                                SimulationInputs& inputs);

}  // namespace vrfb::cell
