#include "analysis/cell_residuals.h"

#include <limits>

#include "cell/cell_model.h"
#include "cell/reaction.h"
#include "cell/run_settings.h"
#include "cell/stage_callbacks.h"
#include "common/onebased.h"
#include "dae/slots.h"
#include "estimation/objective.h"
#include "io/console_sink.h"

namespace vrfb::analysis {

namespace {
constexpr int kState = cell::kStateSize;
// The result code of a stage that ended at its cut-off voltage (a root).
constexpr int kCutOff = dae::idid::ROOT_FOUND;
// Volts per output interval of a cut-off time outside the measured one.
constexpr double kCutoffTimeWeight = 0.1;
// Volts per unit of x away from the anchor.
constexpr double kAnchorWeight = 1.0e-3;
}  // namespace

CellResiduals::CellResiduals(const estimation::RunDescription& run, CellForm form)
    : run_(run), inputs_(run.inputs), form_(form) {
  interval_[0] = run.simulation.settings.DTOUT1;
  interval_[1] = run.simulation.settings.DTOUT2;
  Mat1<const double> m(inputs_.measured, 2);
  for (int s = 0; s < 2; ++s) {
    for (int i = 1; i <= inputs_.N; ++i) {
      if (m(s + 1, i) != 0.0) lastMeasured_[s] = i;
    }
  }
}

lsfit::Evaluation CellResiduals::evaluate(const double* x, double* r, unsigned char* counted) const {
  return run(x, r, counted, nullptr);
}

CellSimulation CellResiduals::simulate(const double* x) const {
  CellSimulation full;
  std::vector<double> r(residualCount());
  run(x, r.data(), nullptr, &full);
  return full;
}

lsfit::Evaluation CellResiduals::run(const double* x, double* r, unsigned char* counted,
                              CellSimulation* full) const {
  const int N = inputs_.N;
  std::vector<double> table1(static_cast<std::size_t>(kState) * N);
  std::vector<double> table2(static_cast<std::size_t>(kState) * N);
  std::vector<double> times1(N), times2(N);
  cell::SimulationTrace trace;
  trace.stage1.T = times1.data();
  trace.stage2.T = times2.data();
  double fval = 0;
  ++simulations_;
  lsfit::Evaluation e;
  {
    io::TextSink discarded;
    io::ScopedConsoleSink quiet(discarded);
    estimation::ESTIMATE(x, inputs_.P, N, inputs_.measured, fval, run_, &trace, table1.data(),
                         table2.data());
  }
  // The objective's own test: the simulation fails (and scores the penalty)
  // when its last integrator call failed or none was made.
  e.ok = trace.stage2.idid > 0 && fval != estimation::kPenalty;
  // The piece number below packs each stage's reached count (at most N) and
  // its ending (0..2) as reached * 3 + ended, which must stay below 1024.
  static_assert(estimation::kMaxRows * 3 + 2 < 1024);
  const int reached[2] = {trace.stage1.reached, trace.stage2.reached};
  const int ended[2] = {trace.stage1.idid == kCutOff ? 1 : (trace.stage1.idid > 0 ? 0 : 2),
                        trace.stage2.idid == kCutOff ? 1 : (trace.stage2.idid > 0 ? 0 : 2)};
  e.piece = ((static_cast<std::int64_t>(reached[0]) * 3 + ended[0]) * 1024 + reached[1]) * 3 +
            ended[1];

  Mat1<const double> m(inputs_.measured, 2);
  Mat1<const double> y1(table1.data(), kState), y2(table2.data(), kState);
  const bool approach = form_ == CellForm::Approach;
  const double cutoff[2] = {cell::kChargeCutoff, cell::kDischargeCutoff};
  for (int i = 1; i <= N; ++i) {
    const double sim[2] = {y1(cell::kVoltage, i), y2(cell::kVoltage, i)};
    for (int s = 0; s < 2; ++s) {
      const int k = 2 * (i - 1) + s;
      const double measured = m(s + 1, i);
      r[k] = measured - sim[s];
      if (approach && ended[s] != 2) {
        if (i > reached[s] && measured != 0.0) r[k] = measured - cutoff[s];
        if (i <= reached[s] && measured == 0.0) r[k] = cutoff[s] - sim[s];
      }
      if (counted != nullptr) counted[k] = (i <= reached[s] || measured != 0.0) ? 1 : 0;
    }
  }
  if (approach) {
    const double* const times[2] = {times1.data(), times2.data()};
    for (int s = 0; s < 2; ++s) {
      double distance = 0.0;
      const int L = lastMeasured_[s];
      if (ended[s] == 1 && reached[s] > 0 && L > 0 && interval_[s] > 0) {
        const double tc = times[s][reached[s] - 1];
        const double from = (L - 1) * interval_[s];
        const double to = L < N ? L * interval_[s] : std::numeric_limits<double>::infinity();
        if (tc <= from) distance = tc - from;
        if (tc > to) distance = tc - to;
      }
      const int k = 2 * N + s;
      r[k] = kCutoffTimeWeight * distance / (interval_[s] > 0 ? interval_[s] : 1.0);
      if (counted != nullptr) counted[k] = 0;
    }
    for (int j = 0; j < inputs_.P; ++j) {
      const int k = 2 * N + 2 + j;
      r[k] = anchor_.empty() ? 0.0 : kAnchorWeight * (x[j] - anchor_[j]);
      if (counted != nullptr) counted[k] = 0;
    }
  }

  if (full != nullptr) {
    full->ok = e.ok;
    const double* const interval = interval_;
    const double* const times[2] = {times1.data(), times2.data()};
    for (int s = 0; s < 2; ++s) {
      full->reached[s] = reached[s];
      full->time[s].assign(N, 0.0);
      full->voltage[s].assign(N, 0.0);
      double t = 0.0;
      for (int i = 1; i <= N; ++i) {
        // The nominal output time: the running sum of the intervals.
        t = t + interval[s];
        full->time[s][i - 1] = i <= reached[s] ? times[s][i - 1] : t;
        full->voltage[s][i - 1] = s == 0 ? y1(cell::kVoltage, i) : y2(cell::kVoltage, i);
      }
    }
  }
  return e;
}

}  // namespace vrfb::analysis
