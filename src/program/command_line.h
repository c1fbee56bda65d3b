// The command line of vrfbfit: one table of options (README.md, "Options"),
// from which the usage errors, the parser and the help are all built.
//
//   --simulate          one simulation at the start, as CSV
//   --threads N         1 to parallel::WorkerPool::kMaxThreads
//   --method NAME       least-squares or sqp
//   --uncertainty
//   --multistart K      1 to kMaxStarts further starts
//   --jacobian SOURCE   sensitivities or differences; only with a run that
//                       forms a least-squares Jacobian (--method
//                       least-squares, --uncertainty, --multistart)
//   --report DIR        a non-empty folder name (checked further by the analysis)
//   --experiment DIR    repeatable, 1 to estimation::kMaxExperiments folders, each once
//   --weighting NAME    equal or noise
//   --design-currents I1,I2,...  positive currents in A, 1 to kMaxDesignCurrents
//   --batch DIR         a non-empty folder name: the sets of a batch
//   --force, --verbose  only with --batch
//   -h, --help; --version
//
// An option with a value takes it as the next argument or after "="
// ("--threads 4", "--threads=4"). Every argument is checked before the
// parser sees it, so that a slip such as "--simulate=0" (which a flag
// parser may read as "no simulation") or a stray word never starts an
// estimation that would replace the result file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vrfb::program {

// The most further starts --multistart takes.
inline constexpr int kMaxStarts = 10000;
// The most candidate currents --design-currents takes.
inline constexpr int kMaxDesignCurrents = 50;

struct CommandLine {
  bool simulate = false;
  int threads = 1;                    // as given, or the hardware threads
  std::optional<std::string> method;  // as given: "least-squares" or "sqp"
  bool uncertainty = false;
  int multistart = 0;                 // 0: not given
  std::optional<std::string> jacobian;  // as given: "sensitivities" or "differences"
  std::optional<std::string> report;  // the folder, as given
  std::vector<std::string> experiments;  // --experiment DIR, in the order given
  std::optional<std::string> weighting;  // as given: "equal" or "noise"
  std::vector<double> designCurrents;    // --design-currents, in the order given
  std::optional<std::string> batch;   // the folder of the sets, as given
  bool force = false;                 // fit every set of the batch again
  bool verbose = false;               // print the transcript of each set
  std::vector<std::string> arguments;  // all of them, in order (for the report)
  // The arguments of the run in one folder that a set of a batch equals:
  // all but --batch DIR, --force and --verbose (all of them without --batch).
  std::vector<std::string> runArguments;

  // The run is for the analysis program: least squares, the uncertainty,
  // further starts, a report folder, experiments, a weighting, design
  // currents or a batch asked for. Without them (or with "--method sqp"
  // alone) it is the default estimation.
  bool asksForAnalysis() const;
  // Any of the fit analysis's options given at all ("--method sqp" too).
  bool givesAnalysisOption() const;
  // The run forms a least-squares Jacobian, which --jacobian chooses: least
  // squares, the uncertainty or further starts asked for.
  bool computesJacobian() const;
  // The Jacobians' source as asked for: "sensitivities" (the default) or
  // "differences".
  std::string jacobianSource() const { return jacobian.value_or("sensitivities"); }
  // A run in one folder (a set of a batch too) is the fit analysis rather
  // than the default estimation: asksForAnalysis() without the batch.
  bool asksForFitAnalysis() const;
};

// Reads the command line. Returns the exit status when the program ends
// here: 0 after the help or the version (3 when that text cannot be
// written), 2 after a usage error, each with its line on standard error
// (io's shown fields: escaped, cut after 40 bytes). --simulate with any
// analysis option or --batch is a usage error, and so are --force and
// --verbose without --batch, --jacobian without a run that forms a
// least-squares Jacobian, --experiment with --batch, --weighting
// without two or more --experiment, more than
// kMaxExperiments experiments and one folder given twice (by its lexically
// normal path: "I025" and "./I025/" are one folder).
[[nodiscard]] std::optional<int> parseCommandLine(int argc, char** argv, const char* version,
                                                  CommandLine& commandLine);

}  // namespace vrfb::program
