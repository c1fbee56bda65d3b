// The estimation run with the fit analysis: the options --method,
// --uncertainty, --multistart and --report, and what they print and write.
//
// Console, in this order: the method's progress (the default method's mode
// and objective lines as without options; for least squares one line per
// iteration and the stop reason), the multi-start table when asked for, the
// final report in the default layout, then the uncertainty table. A method
// that made no fit (the simulation fails at its start, or at every start of
// a multi-start run) ends as the default method does there: the final report
// with the objective of a failed simulation (1.0e13) at the start, the stop
// "model-failed" and one notice on standard error. Where the least-squares
// method has evidence that it may have stopped short of the minimum
// (fit_doubts.h), one notice on standard error names it. The caller writes the
// result file from the result's x and objective, then the report folder
// (writeReportFolder).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/cell_experiments.h"
#include "analysis/fit_doubts.h"
#include "analysis/input_digests.h"
#include "lsfit/least_squares.h"
#include "lsfit/multistart.h"
#include "lsfit/profile.h"
#include "lsfit/task_spreader.h"
#include "lsfit/uncertainty.h"
#include "estimation/estimation_run.h"
#include "estimation/simulation_rows.h"
#include "io/free_format.h"

namespace vrfb::analysis {

enum class Method { Sqp, LeastSquares };
// How the experiments of a joint fit are weighted: all alike, or each by
// one over its own noise (estimated at a first equal-weight fit, the fit
// then repeated once with those weights).
enum class Weighting { Equal, Noise };

// Where the least-squares Jacobians come from (--jacobian): the cell's
// sensitivities (exact) or differences of simulations. It is the source of
// the least-squares method's fit, of the uncertainty and of the profiles'
// re-fits; the default method's own gradient is forward differences either
// way.
enum class JacobianChoice { Sensitivities, Differences };

struct AnalysisOptions {
  Method method = Method::Sqp;
  bool uncertainty = false;   // as asked for; least squares computes it always
  int multistart = 0;         // K; 0: one start
  JacobianChoice jacobian = JacobianChoice::Sensitivities;
  std::string reportDir;      // empty: no report folder
  int threads = 1;
  std::string version;        // of the program, for the report
  std::vector<std::string> arguments;  // the command line's options, for the report
  // Where the long batches (starts, profile walks, restarts) run when
  // several processes share the run; none: on the run's pool.
  lsfit::TaskSpreader* spreader = nullptr;
  Weighting weighting = Weighting::Equal;
  std::vector<double> designCurrents;  // candidate currents (A); empty: no design table
  // --experiment given (also once): the console's line per experiment, and
  // the report's "experiments" and "weighting".
  bool experimentLines = false;

  bool wantsUncertainty() const {
    return uncertainty || method == Method::LeastSquares || !designCurrents.empty();
  }
  // The run forms least-squares Jacobians, whose source `jacobian` chooses
  // (as the command line allows --jacobian).
  bool formsJacobian() const { return wantsUncertainty() || multistart > 0; }
  lsfit::JacobianSource jacobianSource() const {
    return jacobian == JacobianChoice::Sensitivities ? lsfit::JacobianSource::Exact
                                                     : lsfit::JacobianSource::Differences;
  }
  // Anything beyond the default run (which then runs exactly as without options).
  bool any() const {
    return method != Method::Sqp || uncertainty || multistart > 0 || !reportDir.empty() ||
           weighting != Weighting::Equal || !designCurrents.empty() || experimentLines;
  }
};

// What one experiment contributes at the final point.
struct ExperimentResult {
  std::string folder;               // as given ("." for the working folder)
  double current = 0;               // A
  int N = 0;                        // rows of its measured table
  int rowsCounted = 0;              // of its 2N residuals
  double sse = 0;                   // its own sum of squares (unweighted; NaN: no simulation)
  double sigma2 = 0;                // its noise variance (cell_experiments.h; NaN: undefined)
  double weight = 1;                // of its residuals in the fit
  double share = 0;                 // of the fit's (weighted) sum of squares
  estimation::SimulationRows rows;  // its simulation at the final point
  estimation::RunInputs measured;   // its measured table (and the shared bounds and start)
  InputDigests inputs;              // its files as read, with their SHA-256
};

// One candidate of --design-currents (see design_candidates.h).
struct DesignCandidate {
  double current = 0;
  double intervals[2] = {0, 0};     // its output intervals
  int nout = 0;
  int rowsReached[2] = {0, 0};
  std::string status;               // "ok", "simulation-failed", "too-few-rows"
  std::vector<double> se;           // [P] predicted standard errors of x (empty unless ok)
  double logDet = 0;                // ln det J^T J with it (NaN unless ok)
  int rank = 0;                     // 1: the best; 0: not ranked (not ok)
};

struct DesignResult {
  double sigma2 = 0;                // of the fit
  std::string reference;            // the experiment the candidates copy (the first)
  std::vector<double> today;        // [P] the fit's standard errors of x
  double todayLogDet = 0;
  std::vector<DesignCandidate> candidates;  // in the order given
};

// Everything a run found; the report's contents (see README, "report.json").
struct AnalysisResult {
  std::string method;              // "sqp" or "least-squares"
  std::vector<double> x;           // final point (the start where the method made no fit)
  double objective = 0;            // as the default method computes it (the penalty
                                   // 1.0e13 where the simulation fails)
  double sse = 0;                  // NaN where the simulation fails at the final point
  lsfit::FitResult fit;                   // the method's run (of the best start)
  std::optional<lsfit::MultistartResult> multistart;
  estimation::SimulationRows finalRows;  // the simulation that scored the final point,
                                         // row by row (finalRows.ok false: it failed)
  std::vector<double> residuals;   // [2N] at the final point (empty: the simulation failed there)
  std::vector<unsigned char> counted;  // [2N] which of them count (empty likewise)
  int rowsCounted = 0;             // how many count (0 likewise)
  double sigma2 = 0;               // SSE / (rowsCounted - P); NaN when undefined
  std::optional<lsfit::Uncertainty> uncertainty;  // with --uncertainty or least squares
  std::vector<lsfit::Profile> profiles;   // empty without uncertainty or sigma^2
  RestartReport restarts;          // the least-squares fit's restarts (made false: none)
  // The least-squares method's doubts at its final point (none: the method
  // is the default one, or it made no fit there).
  std::optional<std::vector<Doubt>> doubts;
  std::string weighting = "equal";  // "equal" or "noise"
  std::vector<ExperimentResult> experiments;  // one per experiment, in the order given
  std::optional<DesignResult> design;         // with --design-currents and an uncertainty
  long simulations = 0;
  // The work of the simulations in units of one plain simulation (one
  // with sensitivities counts more: CellResiduals::work), of the run and of
  // the fit (the simulations fit_simulations counts).
  double work = 0;
  double fitWork = 0;
  double wallSeconds = 0;
  double fitSeconds = 0;           // the method's run (and multi-start)
  double uncertaintySeconds = 0;   // uncertainty and profiles
};

// Runs the estimation with the analysis the options ask for, on the run's
// description; the simulations run on the run's pool (which the caller
// sizes: the analysis uses all its threads). Returns the default method's
// error when it met a number that is not finite (the least-squares method
// refuses such points).
[[nodiscard]] std::optional<estimation::RunError> runAnalysis(estimation::EstimationRun& run,
                                                              const AnalysisOptions& options,
                                                              AnalysisResult& result);

// The same on several experiments (a joint fit; cell_experiments.h): the
// first is the run's description. With one experiment it is the run
// above; with more, the default method without further starts is the
// optimizer loop on the joint objective (sqp_fit.h, fitSqpSideBySide), the
// least-squares method fits the joint model, and the console adds, with
// options.experimentLines, one line per experiment after everything else,
// and a notice where two experiments' noise differs by more than a factor
// kNoiseRatioNotice under equal weights.
[[nodiscard]] std::optional<estimation::RunError> runAnalysis(estimation::EstimationRun& run,
                                                              const std::vector<Experiment>& experiments,
                                                              const AnalysisOptions& options,
                                                              AnalysisResult& result);

inline constexpr double kNoiseRatioNotice = 2.0;

// The coefficients' names: V2+, V3+, V4+, V5+, protons.
const std::vector<std::string>& coefficientNames();

}  // namespace vrfb::analysis
