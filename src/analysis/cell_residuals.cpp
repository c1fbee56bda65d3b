/*
 * Turns one two-stage simulation into the residuals a least-squares fit works on and, where asked,
 * their Jacobian. evaluate and evaluateWithJacobian first fill the 2N exact residuals; for the
 * approach form applyApproach then replaces some of them and appends 2 + P more, so r and the
 * Jacobian need residualCount() rows. cutoffTimePull supplies both a residual and its slope, which
 * keeps applyApproach and approachJacobian on the same piece. The constructor reads the measured
 * table once, so the table must be filled before a model is built on it.
 */
#include "analysis/cell_residuals.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cell/stage_callbacks.h"
#include "common/onebased.h"
#include "io/console_sink.h"

namespace vrfb::analysis {

namespace {
// Volts per output interval of a cut-off time outside the measured one.
constexpr double kCutoffTimeWeight = 0.1;
// Volts per unit of x away from the anchor.
constexpr double kAnchorWeight = 1.0e-3;
}  // namespace

CellResiduals::CellResiduals(const estimation::RunDescription& run, CellForm form)
    : run_(run), exact_(run), inputs_(run.inputs), form_(form) {
  interval_[0] = run.simulation.settings.DTOUT1;
  interval_[1] = run.simulation.settings.DTOUT2;
  Mat1<const double> m(inputs_.measured, 2);
  double peak = 0.0;
  for (int s = 0; s < 2; ++s) {
    for (int i = 1; i <= inputs_.N; ++i) {
      // The highest nonzero row wins, so a zero between measured rows does not shorten the stage:
      // values in rows 1, 2 and 4 give 4. A stage without measured values keeps 0, and
      // cutoffTimePull then has nothing to pull towards.
      if (m(s + 1, i) != 0.0) lastMeasured_[s] = i;
      peak = std::max(peak, std::fabs(m(s + 1, i)));
    }
  }
  const cell::RunSettings& settings = run.simulation.settings;
  toleranceVoltage_ = settings.RTOLA * peak + settings.ATOLA;
}

lsfit::Evaluation CellResiduals::evaluate(const double* x, double* r, unsigned char* counted) const {
  estimation::SimulationRows rows;
  return evaluate(x, r, counted, rows);
}

lsfit::Evaluation CellResiduals::evaluate(const double* x, double* r, unsigned char* counted,
                                          estimation::SimulationRows& rows) const {
  const lsfit::Evaluation e = exact_.evaluate(x, r, counted, rows);
  if (form_ == CellForm::Approach) applyApproach(rows, x, r, counted);
  return e;
}

CellResiduals::CutoffPull CellResiduals::cutoffTimePull(const estimation::SimulationRows& rows,
                                                        int s) const {
  const int N = inputs_.N;
  const int L = lastMeasured_[s];
  const int reached = rows.reached[s];
  const double dt = interval_[s];
  // An empty result means residual and slope 0. The check also keeps dt = 0 out of the divisions
  // below and row 0 out of rows.at.
  if (reached <= 0 || L <= 0 || dt <= 0) return {};
  // A stage that ran through its last output time without reaching its
  // cut-off ends there, at least that far past its measured end: it is
  // pulled as a cut-off there would be.
  const bool ranOut = rows.ending[s] == cell::StageEnding::LastOutputTime && reached > L;
  if (rows.ending[s] != cell::StageEnding::CutOff && !ranOut) return {};
  const double tc = rows.at(s + 1, reached).time;
  const double m = margin_ * dt;
  const double from = (L - 1) * dt + m;
  // A stage measured up to row N has no upper wall, because the table holds no later row that a
  // late cut-off could add.
  const double to = L < N ? L * dt - m : std::numeric_limits<double>::infinity();
  double distance = 0.0;
  if (tc <= from) distance = tc - from;
  if (tc > to) distance = tc - to;
  // With a margin the pull costs, per interval outside the target, the
  // cut-off voltage: what the exact residuals charge for the row a cut-off
  // an interval out adds or loses.
  const double cutoff = s == 0 ? cell::kChargeCutoff : cell::kDischargeCutoff;
  const double weight = margin_ > 0 ? cutoff : kCutoffTimeWeight;
  return {weight * distance / dt, distance != 0.0 ? weight / dt : 0.0};
}

bool CellResiduals::reachesMeasuredRows(const estimation::SimulationRows& rows) const {
  if (!rows.ok) return false;
  for (int s = 0; s < 2; ++s) {
    if (rows.reached[s] != lastMeasured_[s]) return false;
  }
  return true;
}

void CellResiduals::applyApproach(const estimation::SimulationRows& rows, const double* x,
                                  double* r, unsigned char* counted) const {
  const int N = inputs_.N;
  const double cutoff[2] = {cell::kChargeCutoff, cell::kDischargeCutoff};
  for (int s = 0; s < 2; ++s) {
    // A stage whose integration failed keeps its exact residuals.
    if (!cell::endedNormally(rows.ending[s])) continue;
    for (int i = 1; i <= N; ++i) {
      const estimation::RowComparison& row = rows.at(s + 1, i);
      // The stages alternate in r: row 3 of the second stage is residual 5. Both replacements need
      // exactly one of reached and measured; a row with both or neither keeps its exact residual.
      const int k = 2 * (i - 1) + s;
      if (!row.reached && row.measured != 0.0) r[k] = row.measured - cutoff[s];
      if (row.reached && row.measured == 0.0) r[k] = cutoff[s] - row.simulated;
    }
  }
  // Written for a failed stage too: cutoffTimePull gives 0 there, and without the assignment r
  // would keep whatever the caller left in it.
  for (int s = 0; s < 2; ++s) {
    const int k = 2 * N + s;
    r[k] = cutoffTimePull(rows, s).residual;
    if (counted != nullptr) counted[k] = 0;
  }
  for (int j = 0; j < inputs_.P; ++j) {
    const int k = 2 * N + 2 + j;
    r[k] = anchor_.empty() ? 0.0 : kAnchorWeight * (x[j] - anchor_[j]);
    if (counted != nullptr) counted[k] = 0;
  }
}

lsfit::Evaluation CellResiduals::evaluateWithJacobian(const double* x, double* r,
                                                      unsigned char* counted, double* jacobian,
                                                      bool& derivatives) const {
  estimation::SimulationRows rows;
  return evaluateWithJacobian(x, r, counted, jacobian, derivatives, rows);
}

lsfit::Evaluation CellResiduals::evaluateWithJacobian(const double* x, double* r,
                                                      unsigned char* counted, double* jacobian,
                                                      bool& derivatives,
                                                      estimation::SimulationRows& rows) const {
  // A run asked to stop integrates nothing more (run_inputs.h): its
  // stand-in simulation has no derivatives.
  if (run_.stopped()) {
    // With derivatives false the caller must not read the Jacobian, since nothing was written to
    // it.
    derivatives = false;
    return evaluate(x, r, counted, rows);
  }
  estimation::RowSensitivities sens;
  {
    io::TextSink discarded;
    io::ScopedConsoleSink quiet(discarded);
    estimation::simulateRowSensitivities(x, run_, sens);
  }
  ++sensitivitySimulations_;
  sensitivityWork_ += std::llround(sens.plainSimulations() * static_cast<double>(kWorkPerSimulation));
  const lsfit::Evaluation e = estimation::rowResiduals(sens.rows, r, counted);
  if (form_ == CellForm::Approach) applyApproach(sens.rows, x, r, counted);
  derivatives = e.ok && sens.derivatives;
  if (derivatives) {
    const int P = inputs_.P;
    for (int q = 0; q < 2 * inputs_.N; ++q) {
      const bool reached = sens.rows.rows[q].reached;
      for (int k = 0; k < P; ++k) {
        // Each reached row's residual is a constant minus the simulated voltage, hence the minus
        // sign; this holds as well where applyApproach wrote cut-off minus simulated. q numbers
        // the rows as r does, which keeps residual and derivative paired.
        jacobian[static_cast<std::size_t>(q) * P + k] =
            reached ? -sens.dVdx[static_cast<std::size_t>(q) * P + k] : 0.0;
      }
    }
    if (form_ == CellForm::Approach) approachJacobian(sens, jacobian);
  }
  // The move has to come after approachJacobian, which still reads sens.rows.
  rows = std::move(sens.rows);
  return e;
}

void CellResiduals::approachJacobian(const estimation::RowSensitivities& sens,
                                     double* jacobian) const {
  const int N = inputs_.N, P = inputs_.P;
  auto row = [&](int q) { return jacobian + static_cast<std::size_t>(q) * P; };
  for (int s = 0; s < 2; ++s) {
    const double slope = cutoffTimePull(sens.rows, s).slope;
    // Chain rule: slope is the residual's derivative by the cut-off time, cutoffTime that time's
    // derivative by x. A stage that ran out of output times can still have a nonzero slope here,
    // so its zero row rests on sens.cutoffTime being 0.
    for (int k = 0; k < P; ++k) row(2 * N + s)[k] = slope * sens.cutoffTime[s][k];
  }
  for (int j = 0; j < P; ++j) {
    for (int k = 0; k < P; ++k) row(2 * N + 2 + j)[k] = 0.0;
    if (!anchor_.empty()) row(2 * N + 2 + j)[j] = kAnchorWeight;
  }
}

}  // namespace vrfb::analysis
