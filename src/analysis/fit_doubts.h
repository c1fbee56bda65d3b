// Signs that a least-squares fit of the cell stopped short of the minimum,
// the restarts they call for, and the doubts that remain at the result.
//
// Signs at a point (one simulation there, or the rows of one already made):
//   wrong rows   a stage reaches another number of rows than it has
//                measured: the fit ended on the far side of a wall, where
//                its Jacobian, which never straddles a wall, cannot see
//                that the misfit of a whole row would go
//   bound        a coefficient on a bound of its x: on this population such
//                ends lie in another minimum, and a fit held there does not
//                leave it
//   runs         the signs of the counted residuals of each stage change
//                between neighbouring rows far less often than noise makes
//                them (lsfit::runsTest, z below kRunsZ): the simulated curve
//                passes the data on one side over long stretches. Not
//                applied where the residuals are at the simulation's own
//                error (their rms below kQuietFactor times the voltage the
//                integrator's tolerances allow): such residuals are smooth,
//                not noise, at every minimum
//
// Restarts (restartIfInDoubt): a fit that shows any sign, or that could not
// begin because the simulation fails at the start, gets more starts,
// lsfit::restartUntilAgreed over the central half of the box (the Sobol
// points from its centre, two side by side), each a whole CellFitter fit,
// all kRestarts of them; the lowest end is the result. Ends that agree are
// no proof on this population: the central starts of a multimodal set can
// agree on a local minimum whose residuals look like noise
// (cut-I0.025-s2-3s: three of its first five ends 15 noise units above its
// best, which one of the sixteen reaches), and a fit with a sign costs a few
// hundred simulations with exact derivatives, so all of them are fitted.
//
// Doubts (doubtsAt) are what is left at the final point: its signs, a
// profile that still found a lower point, restarts whose lowest minimum
// only one start reached, a fit that stopped at its iteration limit or by
// the trust-region method. Each is a reason (a fixed word) and a text.
#pragma once

#include <string>
#include <vector>

#include "analysis/cell_fit.h"
#include "estimation/simulation_rows.h"
#include "lsfit/fit_chain.h"
#include "lsfit/restarts.h"
#include "lsfit/runs_test.h"

namespace vrfb::analysis {

inline constexpr double kRunsZ = -2.0;
inline constexpr double kStrongRunsZ = -3.0;
inline constexpr double kQuietFactor = 10.0;
inline constexpr int kRestarts = 16;

struct FitSigns {
  bool ok = false;            // the simulation at the point succeeded
  int reached[2] = {0, 0};    // rows each stage reached
  int measured[2] = {0, 0};   // its measured rows
  std::vector<int> onBound;   // parameters on a bound of x
  lsfit::RunsTest runs;
  bool quiet = false;         // residuals at the simulation's own error: no runs test

  bool wrongRows() const { return reached[0] != measured[0] || reached[1] != measured[1]; }
  bool runsFail() const { return !quiet && runs.z < kRunsZ; }
  // Any sign (a point without residuals is one).
  bool any() const { return !ok || wrongRows() || !onBound.empty() || runsFail(); }
  // For the restarts: Clean without a sign; Weak with only signs a minimum
  // may show of its own (a coefficient on a bound, a runs test z between
  // kRunsZ and kStrongRunsZ); Doubtful otherwise.
  lsfit::Standing standing() const;
};

// The signs of the simulation `rows` at x [P], whose exact residuals are
// r [2N] with their counted flags.
FitSigns signsOf(const CellResiduals& model, const estimation::SimulationRows& rows,
                 const std::vector<double>& x, const std::vector<double>& r,
                 const std::vector<unsigned char>& counted, const double* lo, const double* hi);

// The signs of a joint fit at x [P] from each experiment's simulation
// rows[e] and the joint residuals r [M] with their counted flags: those of
// the first experiment, or of the experiment whose signs are strongest (a
// failed simulation, then wrong rows, then the lowest runs z that fails).
FitSigns jointSigns(const CellExperiments& experiments,
                    const std::vector<estimation::SimulationRows>& rows, const std::vector<double>& x,
                    const std::vector<double>& r, const std::vector<unsigned char>& counted,
                    const double* lo, const double* hi);

struct RestartReport {
  bool made = false;          // the fit showed a sign and got restarts
  std::vector<std::string> signs;  // the texts of the signs that called for them
  lsfit::RestartOutcome outcome;
};

// The restarts for the fit in `chain` (its result is the fit from the
// start) when it shows a sign; what they spend is counted in the chain.
// Progress lines go to the console.
RestartReport restartIfInDoubt(const CellFitter& fitter, lsfit::FitChain& chain,
                               const lsfit::TaskRunner& runner);

struct Doubt {
  std::string reason;  // "wrong-rows", "at-bound", "residual-runs", "lower-profile",
                       // "starts-disagree", "not-converged"
  std::string text;
};

// The doubts at the final point: its signs, the lowest profile point's
// cost in noise units (below 0: a profile found a lower point; NaN: none),
// the restarts and the fit's stop.
std::vector<Doubt> doubtsAt(const FitSigns& signs, double lowerProfileNoiseUnits,
                            const RestartReport& restarts, lsfit::StopReason stop);

// The notice of the doubts: "the fit may have stopped short of the
// minimum: <text>; <text>".
std::string doubtNotice(const std::vector<Doubt>& doubts);

}  // namespace vrfb::analysis
