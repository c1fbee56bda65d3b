#include "estimation/run_inputs.h"

#include <charconv>
#include <cmath>
#include <string>

#include "cell/run_settings.h"
#include "common/onebased.h"

namespace vrfb::estimation {

namespace {

// Shortest text that reads back as the same double, for messages.
std::string show(double v) {
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

// The line that held the last value of the request just completed.
int lastLine(const io::FreeFormatReader& r) { return r.nextLine() - 1; }

}  // namespace

std::optional<io::ReadError> readVoltageData(RunInputs& in) {
  io::FreeFormatReader r;
  if (auto e = io::FreeFormatReader::open(kVoltageFile, r)) return e;
  if (auto e = r.read({&in.N})) return e;
  if (in.N < kMinRows || in.N > kMaxRows) {
    return io::ReadError{kVoltageFile, lastLine(r),
                         "the row count is " + std::to_string(in.N) +
                             "; allowed are 3 to 200 rows"};
  }
  Mat1 m(in.measured, 2);
  for (int i = 1; i <= in.N; ++i) {
    if (auto e = r.read({&m(1, i), &m(2, i)})) return e;
    // A NaN or infinite voltage makes the objective the same non-number at
    // every point: nothing could be fitted.
    for (int stage = 1; stage <= 2; ++stage) {
      if (!std::isfinite(m(stage, i))) {
        return io::ReadError{kVoltageFile, lastLine(r),
                             std::string("the stage-") + (stage == 1 ? "one" : "two") +
                                 " voltage of row " + std::to_string(i) + " is " +
                                 show(m(stage, i)) +
                                 "; each measured voltage must be a finite number"};
      }
    }
  }
  return std::nullopt;
}

std::optional<io::ReadError> readBounds(RunInputs& in) {
  io::FreeFormatReader r;
  if (auto e = io::FreeFormatReader::open(kBoundsFile, r)) return e;
  if (auto e = r.read({&in.P})) return e;
  if (in.P != kParameters) {
    return io::ReadError{kBoundsFile, lastLine(r),
                         "the parameter count is " + std::to_string(in.P) +
                             "; it must be 5 (V2+, V3+, V4+, V5+, protons)"};
  }
  Vec1 lo(in.XLOW), hi(in.XUPP);
  for (int k = 1; k <= in.P; ++k) {
    if (auto e = r.read({&lo(k), &hi(k)})) return e;
    // The gradient steps by a ten-thousandth of the bound range: it must be
    // a positive finite number.
    const double bounds[2] = {lo(k), hi(k)};
    const char* const names[2] = {"lower", "upper"};
    for (int b = 0; b < 2; ++b) {
      if (!std::isfinite(bounds[b])) {
        return io::ReadError{kBoundsFile, lastLine(r),
                             std::string("the ") + names[b] + " bound of x" + std::to_string(k) +
                                 " is " + show(bounds[b]) + "; each bound must be a finite number"};
      }
    }
    if (!(lo(k) < hi(k))) {
      return io::ReadError{kBoundsFile, lastLine(r),
                           "the lower bound " + show(lo(k)) + " of x" + std::to_string(k) +
                               " is not below its upper bound " + show(hi(k)) +
                               "; each lower bound must be smaller than its upper bound"};
    }
  }
  return std::nullopt;
}

std::optional<io::ReadError> readGuess(RunInputs& in) {
  io::FreeFormatReader r;
  if (auto e = io::FreeFormatReader::open(kGuessFile, r)) return e;
  Vec1 x(in.X);
  for (int k = 1; k <= in.P; ++k) {
    if (auto e = r.read({&x(k)})) return e;
    if (!std::isfinite(x(k))) {
      return io::ReadError{kGuessFile, lastLine(r),
                           "the starting value of x" + std::to_string(k) + " is " + show(x(k)) +
                               "; each starting value must be a finite number"};
    }
  }
  return std::nullopt;
}

std::optional<io::ReadError> checkSimulationFiles(int N) {
  // The same reading and checks every simulation makes before it starts.
  cell::RunSettings settings;
  return cell::readRunSettings(N, settings);
}

std::optional<io::ReadError> readRunInputs(RunInputs& in) {
  if (auto e = readVoltageData(in)) return e;
  if (auto e = readBounds(in)) return e;
  if (auto e = readGuess(in)) return e;
  return checkSimulationFiles(in.N);
}

}  // namespace vrfb::estimation
