/*
 * Reads and checks the input files of a run and fills a RunDescription, stopping at the first
 * error. The order matters: the voltage file sets N, which the simulation inputs need, and the
 * bounds file sets P, which the guess reader loops over. The folder variants reuse the same
 * readers and only redirect where files are opened, through scoped guards, and prefix the file
 * name in errors. After an error the description may be partly filled and must not be used.
 */
#include "estimation/run_inputs.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/onebased.h"
#include "estimation/objective.h"
#include "io/value_checks.h"

namespace vrfb::estimation {

using io::checkFinite;
using io::lastValueLine;
using io::shortestText;

std::optional<io::ReadError> readVoltageData(RunInputs& in) {
  io::FreeFormatReader r;
  if (auto e = io::FreeFormatReader::open(kVoltageFile, r)) return e;
  if (auto e = r.read({&in.N})) return e;
  // This has to come before the row loop: measured has room for 200 pairs, so a larger N would
  // write past its end. The lower limit keeps the objective's divisor 2N - 5 positive.
  if (in.N < kMinRows || in.N > kMaxRows) {
    return io::ReadError{kVoltageFile, lastValueLine(r),
                         "the row count is " + std::to_string(in.N) + "; allowed are " +
                             std::to_string(kMinRows) + " to " + std::to_string(kMaxRows) +
                             " rows"};
  }
  Mat1 m(in.measured, 2);
  for (int i = 1; i <= in.N; ++i) {
    // One request per row, so both voltages are taken from the same line. The values land in the
    // table before they are checked, which is harmless to callers only because an error ends the
    // read.
    if (auto e = r.read({&m(1, i), &m(2, i)})) return e;
    // A NaN or infinite voltage makes the objective the same non-number at
    // every point: nothing could be fitted.
    for (int stage = 1; stage <= 2; ++stage) {
      if (auto e = checkFinite(kVoltageFile, lastValueLine(r),
                               std::string("the stage-") + (stage == 1 ? "one" : "two") +
                                   " voltage of row " + std::to_string(i),
                               m(stage, i), "each measured voltage must be a finite number")) {
        return e;
      }
      // No cell shows more than a few volts; a value far outside is a slip
      // of units or of notation, which would otherwise be fitted silently
      // (or overflow the objective).
      if (!(std::fabs(m(stage, i)) <= kMaxVoltage)) {
        return io::rejectedValue(
            kVoltageFile, lastValueLine(r),
            std::string("the stage-") + (stage == 1 ? "one" : "two") + " voltage of row " +
                std::to_string(i),
            m(stage, i),
            "each measured voltage must lie between " + shortestText(-kMaxVoltage) + " and " +
                shortestText(kMaxVoltage) +
                " V (voltages are in volts, and a decimal comma splits a number in two: write "
                "1.30170, not 1,30170)");
      }
    }
  }
  return std::nullopt;
}

std::optional<io::ReadError> readBounds(RunInputs& in) {
  io::FreeFormatReader r;
  if (auto e = io::FreeFormatReader::open(kBoundsFile, r)) return e;
  if (auto e = r.read({&in.P})) return e;
  // XLOW, XUPP and X hold exactly kParameters values, so this check also protects the loops up to
  // P here and in readGuess.
  if (in.P != kParameters) {
    return io::ReadError{kBoundsFile, lastValueLine(r),
                         "the parameter count is " + std::to_string(in.P) + "; it must be " +
                             std::to_string(kParameters) + " (V2+, V3+, V4+, V5+, protons)"};
  }
  Vec1 lo(in.XLOW), hi(in.XUPP);
  for (int k = 1; k <= in.P; ++k) {
    if (auto e = r.read({&lo(k), &hi(k)})) return e;
    // The gradient steps by a ten-thousandth of the bound range: it must be
    // a positive finite number.
    const double bounds[2] = {lo(k), hi(k)};
    const char* const names[2] = {"lower", "upper"};
    for (int b = 0; b < 2; ++b) {
      if (auto e = checkFinite(kBoundsFile, lastValueLine(r),
                               std::string("the ") + names[b] + " bound of x" + std::to_string(k),
                               bounds[b], "each bound must be a finite number")) {
        return e;
      }
    }
    // Equal bounds are rejected too, since they leave no range to step in.
    if (!(lo(k) < hi(k))) {
      return io::ReadError{kBoundsFile, lastValueLine(r),
                           "the lower bound " + shortestText(lo(k)) + " of x" + std::to_string(k) +
                               " is not below its upper bound " + shortestText(hi(k)) +
                               "; each lower bound must be smaller than its upper bound"};
    }
    const double range = hi(k) - lo(k);
    // Finite bounds do not ensure a usable range. From -1e308 to 1e308 the difference overflows to
    // infinity, and a range near the smallest representable double gives a product that rounds to
    // 0.
    if (!std::isfinite(range) || !(range * kGradientStep > 0)) {
      return io::ReadError{kBoundsFile, lastValueLine(r),
                           "the range of x" + std::to_string(k) + " from " + shortestText(lo(k)) +
                               " to " + shortestText(hi(k)) + " is " + shortestText(range) +
                               "; the upper minus the lower bound must be a finite number whose "
                               "ten-thousandth (the gradient's difference step) is above 0"};
    }
  }
  return std::nullopt;
}

// Needs in.P from readBounds: with P still 0 the file is opened but no value is read, and X stays
// as it was.
std::optional<io::ReadError> readGuess(RunInputs& in) {
  io::FreeFormatReader r;
  if (auto e = io::FreeFormatReader::open(kGuessFile, r)) return e;
  Vec1 x(in.X);
  for (int k = 1; k <= in.P; ++k) {
    if (auto e = r.read({&x(k)})) return e;
    if (auto e = checkFinite(kGuessFile, lastValueLine(r),
                             "the starting value of x" + std::to_string(k), x(k),
                             "each starting value must be a finite number")) {
      return e;
    }
  }
  return std::nullopt;
}

std::optional<io::ReadError> readRunDescription(RunDescription& run) {
  // A description that is read again must not keep the bytes of its earlier files.
  run.files.clear();
  // The record stays active until the function returns, so it also covers the files opened inside
  // cell::readSimulationInputs.
  io::ScopedReadRecord record(run.files);
  if (auto e = readVoltageData(run.inputs)) return e;
  if (auto e = readBounds(run.inputs)) return e;
  if (auto e = readGuess(run.inputs)) return e;
  return cell::readSimulationInputs(run.inputs.N, run.simulation);
}

std::optional<io::ReadError> readRunDescription(RunDescription& run, const std::string& folder,
                                                const std::string& shown) {
  // The guard covers the whole call below, so all five files come from the folder. The error's
  // file name is still the bare one, and the prefix is added once, here.
  const io::ScopedReadFolder in(folder);
  auto e = readRunDescription(run);
  if (e) e->file = shown + "/" + e->file;
  return e;
}

namespace {

// A file of the experiment's folder: its error names the folder.
std::optional<io::ReadError> inFolder(std::optional<io::ReadError> e, const std::string& shown) {
  // An empty result passes through unchanged, so a reader's call can be wrapped directly in the
  // caller's if.
  if (e) e->file = shown + "/" + e->file;
  return e;
}

// The experiment's folder is a folder (seen from the working folder).
std::optional<io::ReadError> checkExperimentFolder(const std::filesystem::path& path,
                                                   const std::string& shown) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  // Tested before ec because status sets ec for a missing path as well, and this case has its own
  // fixed message.
  if (status.type() == std::filesystem::file_type::not_found) {
    return io::ReadError{shown, 0, "cannot open the experiment folder (No such file or directory)"};
  }
  if (ec) return io::ReadError{shown, 0, "cannot open the experiment folder (" + ec.message() + ")"};
  // status follows symbolic links, so a link to a folder is accepted.
  if (status.type() != std::filesystem::file_type::directory) {
    return io::ReadError{shown, 0, "cannot read the experiment folder (a file, not a folder)"};
  }
  return std::nullopt;
}

// The bytes of the working folder's "daeinput.txt", recorded as read.
std::optional<io::ReadError> workingDaeInput(std::vector<io::FileBytes>& file) {
  io::ScopedReadRecord record(file);
  // Opening is enough to have the bytes recorded; no value is taken from the reader here.
  io::FreeFormatReader r;
  return io::FreeFormatReader::open(cell::kDaeInputFile, r);
}

}  // namespace

// Mixes two sources: voltages and experimental conditions come from the experiment's folder,
// bounds and guess from the working folder, and the settings from whichever of the two applies.
// The scopes of the folder guards decide which one a read sees, so moving a read across a guard
// changes the file it opens.
std::optional<io::ReadError> readExperiment(RunDescription& run, const std::string& folder,
                                            const std::string& shown) {
  const std::filesystem::path path(folder);
  if (auto e = checkExperimentFolder(path, shown)) return e;
  run.files.clear();
  io::ScopedReadRecord record(run.files);
  {
    // Ends with this block, so that the bounds and the guess below are read from the working
    // folder again.
    const io::ScopedReadFolder in(folder);
    if (auto e = inFolder(readVoltageData(run.inputs), shown)) return e;
  }
  if (auto e = readBounds(run.inputs)) return e;
  if (auto e = readGuess(run.inputs)) return e;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as the experiment's own file.
  // So does an entry whose status cannot be determined: only a plain "not found" selects the
  // working folder's file.
  const bool ownDaeInput =
      std::filesystem::symlink_status(path / cell::kDaeInputFile, ec).type() !=
      std::filesystem::file_type::not_found;
  // Without a daeinput.txt of its own, the experiment's settings are read
  // from the working folder's bytes as if they lay in its folder; an error
  // in them names the working folder's file.
  std::vector<io::FileBytes> shared;
  // Must happen before the folder guard below, while names still resolve in the working folder.
  if (!ownDaeInput) {
    if (auto e = workingDaeInput(shared)) return e;
  }
  const io::ScopedReadFolder in(folder);
  // Holds nothing when the experiment has its own file, which is then read from its folder.
  const io::ScopedReadFromMemory fromWorkingFolder(shared);
  auto e = cell::readSimulationInputs(run.inputs.N, run.simulation);
  // The prefix is left off in one case only: an error in daeinput.txt when that file came from the
  // working folder. With the folder shown as "low", an error in the experimental conditions is
  // always prefixed with "low/".
  if (e && !(e->file == cell::kDaeInputFile && !ownDaeInput)) e->file = shown + "/" + e->file;
  return e;
}

}  // namespace vrfb::estimation
