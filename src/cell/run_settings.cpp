#include "cell/run_settings.h"

#include <string>

namespace vrfb::cell {

namespace {

std::optional<io::ReadError> readDaeInput(RunSettings& s) {
  io::FreeFormatReader in;
  if (auto e = io::FreeFormatReader::open(kDaeInputFile, in)) return e;

  // An error names the line that held the value: the last line a request touched.
  if (auto e = in.read({&s.ND})) return e;
  if (s.ND != kStateDifferential) {
    return io::ReadError{kDaeInputFile, in.nextLine() - 1,
                      "ND is " + std::to_string(s.ND) +
                          "; the cell model has exactly 6 differential components (ND must be 6)"};
  }
  if (auto e = in.read({&s.NA})) return e;
  if (s.NA != kStateAlgebraic) {
    return io::ReadError{kDaeInputFile, in.nextLine() - 1,
                      "NA is " + std::to_string(s.NA) +
                          "; the cell model has exactly 1 algebraic component (NA must be 1)"};
  }
  if (auto e = in.read({&s.RTOLD})) return e;
  if (auto e = in.read({&s.ATOLD})) return e;
  return std::nullopt;
}

std::optional<io::ReadError> readTiming(int rowCapacity, RunSettings& s) {
  // The simulation takes only the first four values, but the cell models read
  // all eight on every residual evaluation and cannot report a bad file
  // themselves: checking all eight here turns a file that became unreadable
  // during the run into an input error at the start of the next simulation.
  ExperimentalConditions c;
  int valueLines[kConditionsLines] = {};
  if (auto e = readExperimentalConditions(kConditionsFile, c, kConditionsLines, valueLines)) {
    return e;
  }
  s.CURR = c.current;
  s.DTOUT1 = c.DTOUT1;
  s.DTOUT2 = c.DTOUT2;
  s.NOUT = c.NOUT;
  if (s.NOUT < 0 || s.NOUT > rowCapacity) {
    return io::ReadError{kConditionsFile, valueLines[3],
                         "NOUT is " + std::to_string(s.NOUT) + "; allowed are 0 to " +
                             std::to_string(rowCapacity) +
                             " (the number of rows of the measured voltages)"};
  }
  return std::nullopt;
}

}  // namespace

std::optional<io::ReadError> readRunSettings(int rowCapacity, RunSettings& settings) {
  if (auto e = readDaeInput(settings)) return e;
  if (auto e = readTiming(rowCapacity, settings)) return e;
  settings.NEQ = settings.ND + settings.NA;
  settings.RTOLA = settings.RTOLD;
  settings.ATOLA = settings.ATOLD;
  return std::nullopt;
}

}  // namespace vrfb::cell
