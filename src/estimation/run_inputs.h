// The run description: the inputs of an estimation run, read once from the
// current directory when the run starts and not changed afterwards. Every
// simulation of the run takes its settings from it; no file is read again,
// so a run's result depends only on its inputs as they were when it started.
//
//   "Voltage data.txt"  N, then N rows of two measured voltages (stage one,
//                       stage two) at the i-th output time of each stage;
//   "bounds.txt"        the parameter count P, then P rows of lower and upper
//                       bound of x_k = -ln D_k;
//   "guess.txt"         P starting values, one per line.
// Every file is read by the free-format reader: each request starts on a new
// line and skips whatever its last line holds beyond the values it took.
//
// Input the run cannot take is rejected before any computation, with an
// error naming the file, the line, the value and what is allowed.
#pragma once

#include <atomic>
#include <optional>
#include <vector>

#include "cell/run_settings.h"
#include "io/free_format.h"

namespace vrfb::estimation {

inline constexpr const char* kVoltageFile = "Voltage data.txt";
inline constexpr const char* kBoundsFile = "bounds.txt";
inline constexpr const char* kGuessFile = "guess.txt";

inline constexpr int kMaxRows = 200;  // rows of the measured table
inline constexpr int kMinRows = 3;    // the objective divides by 2N - 5
// The fitted variables are the cell model's parameters x_1 .. x_5.
using cell::kParameters;
inline constexpr double kMaxVoltage = 10.0;  // largest measured |voltage| taken, in volts

// Measured table: row i holds v1_i and v2_i, stored as pairs, so that with
// Mat1 m(measured, 2): m(1, i) = v1_i, m(2, i) = v2_i.
struct RunInputs {
  int N = 0;                          // rows of the measured table
  double measured[2 * kMaxRows] = {};
  int P = 0;                          // parameter count (kParameters)
  double XLOW[kParameters] = {};
  double XUPP[kParameters] = {};
  double X[kParameters] = {};         // starting point
};

// "Voltage data.txt": rejects N outside 3 .. 200 before reading a row, and a
// voltage that is not finite or lies outside -10 .. 10 V.
[[nodiscard]] std::optional<io::ReadError> readVoltageData(RunInputs& in);
// "bounds.txt": rejects a count other than 5, a bound that is not finite
// (NaN or infinite), a lower bound that is not below its upper bound, and a
// range (upper minus lower bound) that is not finite or whose ten-thousandth,
// the gradient's difference step, is 0.
[[nodiscard]] std::optional<io::ReadError> readBounds(RunInputs& in);
// "guess.txt": the first P lines; anything after them is not read. Rejects
// a value that is not finite. A value outside its bounds is taken here as it
// is; the estimation run moves it onto the bound (see runEstimation).
[[nodiscard]] std::optional<io::ReadError> readGuess(RunInputs& in);

// Everything the run reads, in one immutable record, and the flag by which
// its caller may stop it.
struct RunDescription {
  RunInputs inputs;                   // measured table, bounds, starting point
  cell::SimulationInputs simulation;  // "daeinput.txt", "Experimental conditions.txt"
  std::vector<io::FileBytes> files;   // each file as it was read, in the order read
  // Set by a caller that may stop the run before it ends (the Python module,
  // on an interrupt): once *stop is true, no further simulation of the run
  // integrates (simulation_rows.h), so that whatever method runs winds down
  // in a few steps that cost next to nothing, and its result is
  // meaningless. Null (the program's runs): never.
  const std::atomic<bool>* stop = nullptr;

  bool stopped() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }
};

// Reads the five files in this order: the three above, then "daeinput.txt"
// (ND = 6, NA = 1) and "Experimental conditions.txt" (all eight values,
// NOUT in 0 .. N; see cell::readSimulationInputs), and keeps their bytes in
// run.files. Stops at the first error.
[[nodiscard]] std::optional<io::ReadError> readRunDescription(RunDescription& run);

// The same from the working folder `folder` instead of the current one (a
// set of a batch, read while others are read or computed side by side).
// The files are read and checked exactly as above and run.files names them
// as above ("guess.txt"); an error names the file with `shown`, the name
// the folder is shown by: "cycle-3/guess.txt", line 2: ...
[[nodiscard]] std::optional<io::ReadError> readRunDescription(RunDescription& run,
                                                              const std::string& folder,
                                                              const std::string& shown);

// The most experiments one joint fit takes (--experiment DIR, repeated).
inline constexpr int kMaxExperiments = 50;

// One experiment of a joint fit, read in the order and with the checks of
// readRunDescription: "Voltage data.txt" from the experiment's folder
// `folder` (relative to the working folder, the current one), "bounds.txt"
// and "guess.txt" from the working folder, "daeinput.txt" from
// the experiment's folder when it holds one (a file of that name, whatever
// it is) and from the working folder otherwise, then "Experimental
// conditions.txt" from the experiment's folder. run.files names the files
// as readRunDescription does ("guess.txt"), so that the experiment "."
// reads exactly the run of the working folder. An error in a file of the
// experiment's folder names it with `shown`, the name the folder is shown by
// ("low/Voltage data.txt"); one in a file of the working folder as the run
// in that folder names it. Before any file: a folder that does not exist,
// or is not a folder:
//   "<shown>": cannot open the experiment folder (No such file or directory)
//   "<shown>": cannot read the experiment folder (a file, not a folder)
[[nodiscard]] std::optional<io::ReadError> readExperiment(RunDescription& run,
                                                          const std::string& folder,
                                                          const std::string& shown);

}  // namespace vrfb::estimation
