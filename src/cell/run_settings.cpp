#include "cell/run_settings.h"

#include <cassert>
#include <cmath>
#include <string>

#include "io/value_checks.h"

namespace vrfb::cell {

std::optional<io::ReadError> readExperimentalConditions(const std::string& path,
                                                        ExperimentalConditions& conditions,
                                                        int lines, int* valueLines) {
  assert(lines >= 1 && lines <= kConditionsLines);
  io::FreeFormatReader reader;
  if (auto error = io::FreeFormatReader::open(path, reader)) return error;
  // One request per line: each takes the first value of its line and skips
  // the rest, so the file may carry comments after the numbers.
  const io::ReadTarget targets[kConditionsLines] = {
      &conditions.current, &conditions.DTOUT1, &conditions.DTOUT2, &conditions.NOUT,
      &conditions.pNeg,    &conditions.pPos,   &conditions.R,      &conditions.E0};
  for (int k = 0; k < lines; ++k) {
    if (auto error = reader.read({targets[k]})) return error;
    if (valueLines != nullptr) valueLines[k] = reader.nextLine() - 1;
  }
  return std::nullopt;
}

namespace {

using io::checkFinite;
using io::lastValueLine;
using io::rejectedValue;

std::optional<io::ReadError> readDaeInput(RunSettings& s) {
  io::FreeFormatReader in;
  if (auto e = io::FreeFormatReader::open(kDaeInputFile, in)) return e;

  // An error names the line that held the value: the last line a request touched.
  if (auto e = in.read({&s.ND})) return e;
  if (s.ND != kStateDifferential) {
    return io::ReadError{kDaeInputFile, lastValueLine(in),
                      "ND is " + std::to_string(s.ND) + "; the cell model has exactly " +
                          std::to_string(kStateDifferential) +
                          " differential components (ND must be " +
                          std::to_string(kStateDifferential) + ")"};
  }
  if (auto e = in.read({&s.NA})) return e;
  if (s.NA != kStateAlgebraic) {
    return io::ReadError{kDaeInputFile, lastValueLine(in),
                      "NA is " + std::to_string(s.NA) + "; the cell model has exactly " +
                          std::to_string(kStateAlgebraic) +
                          " algebraic component (NA must be " + std::to_string(kStateAlgebraic) +
                          ")"};
  }
  // A negative or zero tolerance is the integrator's to report (it refuses
  // the integration with its own message); a NaN or infinite one would pass
  // its checks and only surface as a failure to start.
  if (auto e = in.read({&s.RTOLD})) return e;
  if (auto e = checkFinite(kDaeInputFile, lastValueLine(in), "the relative tolerance", s.RTOLD)) {
    return e;
  }
  if (auto e = in.read({&s.ATOLD})) return e;
  return checkFinite(kDaeInputFile, lastValueLine(in), "the absolute tolerance", s.ATOLD);
}

std::optional<io::ReadError> readConditions(int rowCapacity, SimulationInputs& inputs) {
  RunSettings& s = inputs.settings;
  ExperimentalConditions& c = inputs.conditions;
  int valueLines[kConditionsLines] = {};
  if (auto e = readExperimentalConditions(kConditionsFile, c, kConditionsLines, valueLines)) {
    return e;
  }
  s.CURR = c.current;
  s.DTOUT1 = c.DTOUT1;
  s.DTOUT2 = c.DTOUT2;
  s.NOUT = c.NOUT;
  // Checked in file order. The current is a magnitude: stage one charges and
  // stage two discharges with it, so without a positive current neither
  // stage is the experiment. The output times are running sums of the
  // intervals and must move forward from each stage's start.
  if (!(s.CURR > 0) || !std::isfinite(s.CURR)) {
    return rejectedValue(kConditionsFile, valueLines[0], "the current I", s.CURR,
                         "it must be a positive finite number (its magnitude: stage one "
                         "charges and stage two discharges with it)");
  }
  const double intervals[2] = {s.DTOUT1, s.DTOUT2};
  for (int k = 0; k < 2; ++k) {
    if (!(intervals[k] > 0) || !std::isfinite(intervals[k])) {
      return rejectedValue(kConditionsFile, valueLines[1 + k],
                           std::string("the output interval of stage ") +
                               (k == 0 ? "one" : "two"),
                           intervals[k], "it must be a positive finite number");
    }
  }
  if (s.NOUT < 0 || s.NOUT > rowCapacity) {
    return io::ReadError{kConditionsFile, valueLines[3],
                         "NOUT is " + std::to_string(s.NOUT) + "; allowed are 0 to " +
                             std::to_string(rowCapacity) +
                             " (the number of rows of the measured voltages)"};
  }
  const double model[4] = {c.pNeg, c.pPos, c.R, c.E0};
  const char* const names[4] = {"pNeg", "pPos", "the resistance R", "the formal potential E0"};
  for (int k = 0; k < 4; ++k) {
    if (auto e = checkFinite(kConditionsFile, valueLines[4 + k], names[k], model[k])) return e;
  }
  return std::nullopt;
}

}  // namespace

std::optional<io::ReadError> readSimulationInputs(int rowCapacity, SimulationInputs& inputs) {
  RunSettings& settings = inputs.settings;
  if (auto e = readDaeInput(settings)) return e;
  if (auto e = readConditions(rowCapacity, inputs)) return e;
  settings.NEQ = settings.ND + settings.NA;
  settings.RTOLA = settings.RTOLD;
  settings.ATOLA = settings.ATOLD;
  return std::nullopt;
}

}  // namespace vrfb::cell
