// Everything the pictures and the HTML report of a fit show, as plain data.
//
// The figures are drawn from this alone: whoever ran the fit fills it in
// (from the run's results, or in a test by hand) and calls the builders in
// figures/figures.h or writeFigures() in figures/figure_files.h. Parts that
// a run did not compute are left empty (or unset) and are then left out of
// the pictures, and named as not computed in the report.
//
// Values are in the units the program prints: times in seconds, voltages in
// volts, diffusion coefficients D as they are reported (D = exp(-x)).
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vrfb::figures {

// One output row of one stage.
struct FitRow {
  double time = 0;                   // output time of the row (s)
  std::optional<double> measured;    // measured voltage; unset: none given (a 0 in the data)
  std::optional<double> simulated;   // simulated voltage; unset: the stage did not reach the row
  double residual = 0;               // measured − simulated, as the objective counts it (V)
  bool counted = true;               // whether the row counts for σ²
};

// One stage of the two-stage experiment.
struct StageFit {
  std::string name;            // e.g. "Stage 1: charge"
  double cutoffVoltage = 0;    // the voltage at which the stage stops (V)
  std::vector<FitRow> rows;    // in the order of the output times
};

// An interval of D with ends that may be open (unset: the range reaches a
// bound of the search, or was not found).
struct Interval {
  std::optional<double> low, high;
};

// The profile of one coefficient: the coefficient held at each grid value,
// the others re-fitted, and the increase of the sum of squares over its
// minimum in units of σ².
struct Profile {
  std::string coefficient;        // e.g. "D(V2+)"
  std::vector<double> D;          // grid, increasing
  std::vector<double> deltaSse;   // ΔSSE/σ² at each grid value
  // ΔSSE/σ² of the 95 % interval: the fitting numerics' value, which the
  // caller always fills in (NaN until then, so that one left out shows).
  double threshold = std::numeric_limits<double>::quiet_NaN();
  Interval interval;              // where the profile stays below the threshold
  double estimate = 0;            // D at the fit
  bool reachesLowerBound = false; // the profile ran into the lower end of D's range
  bool reachesUpperBound = false; // ... the upper end
};

// The result of one start of a multi-start run.
struct StartResult {
  int start = 0;                    // number of the start (0: the given guess)
  double objective = 0;             // final objective
  std::vector<double> D;            // final coefficients
  int simulations = 0;
  std::string stopReason;
  int replacements = 0;             // times its point was replaced after a failed first simulation
  int group = 0;                    // distinct minimum it belongs to, 0 = the best one;
                                    // kFailedStart when its fit failed
};
inline constexpr int kFailedStart = -1;
// group of a start whose fit ended (it has an objective) but in no minimum
// the run counts (for instance a chain of fits none of which converged)
inline constexpr int kNoMinimum = -2;

// The coefficient summary line.
struct CoefficientSummary {
  std::string name;                       // e.g. "D(V2+)"
  double D = 0;
  std::optional<double> standardErrorX;   // of x = −ln D (= relative error of D)
  std::optional<Interval> linear;         // linear 95 % interval of D
  std::optional<Interval> profile;        // profile 95 % interval of D
  bool atBound = false;
};

struct Summary {
  std::string method;                        // e.g. "least-squares"
  std::vector<CoefficientSummary> coefficients;
  double objective = 0;
  std::optional<double> sigma2;              // noise variance estimate (V²)
  std::optional<int> rowsCounted;
  std::optional<int> simulations;
  std::string stopReason;
  std::vector<std::string> warnings;         // shown prominently, one per line
};

struct Provenance {
  std::string version;
  std::string options;                                   // the command line as given
  std::vector<std::pair<std::string, std::string>> inputs;   // file name, SHA-256
  std::vector<std::pair<std::string, double>> timings;       // what, seconds
};

// One experiment of a joint fit: a line of the page's table of experiments
// and, with two or more experiments, a row of the fit figure.
struct ExperimentFit {
  std::string name;                 // its folder as given
  double current = 0;               // A
  int rows = 0;                     // its residuals, 2N
  int rowsCounted = 0;
  std::optional<double> sse;        // its own sum of squares (V²)
  std::optional<double> sigma;      // its noise estimate (V)
  double weight = 1;                // of its residuals in the fit
  std::optional<double> share;      // of the fit's sum of squares
  std::vector<StageFit> stages;     // charge, discharge
};

// One candidate of the design table: a planned experiment at a current.
struct DesignCandidate {
  double current = 0;                // A
  std::string status;                // "ok", or why it has no prediction
  std::vector<double> relativeSe;    // predicted relative standard error of each D (empty unless ok)
  std::optional<double> logDet;      // ln det JᵀJ with it
  int rank = 0;                      // 1 the best; 0 not ranked
};

// Which experiment next: the standard errors predicted with each candidate.
struct Design {
  std::string reference;               // the experiment the candidates copy
  std::vector<double> today;           // relative standard error of each D now
  std::optional<double> todayLogDet;
  std::vector<DesignCandidate> candidates;  // in the order of the table: by rank, then
                                            // those without one
};

struct FitReportData {
  Summary summary;
  std::vector<StageFit> stages;                 // normally two: charge, discharge
  std::vector<Profile> profiles;                // empty: not computed
  std::vector<StartResult> multistart;          // empty: not run
  std::vector<double> trace;                    // objective after each iteration (0 = start)
  std::vector<std::vector<double>> correlation; // square, in the order of the coefficients; empty: none
  Provenance provenance;
  // --experiment given: its experiments (with two or more, the fit figure
  // has a row of each and `stages` is unused); empty otherwise.
  std::vector<ExperimentFit> experiments;
  std::optional<Design> design;                 // --design-currents
};

}  // namespace vrfb::figures
