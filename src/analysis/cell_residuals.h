// The cell's two-stage simulation as a residual model in two forms: the
// exact residuals of the estimation's row walk (estimation/row_residuals.h:
// the 2N residuals measured minus simulated voltage, exactly as the
// objective counts them, their counted flags and the smooth piece), and the
// approach form, which applies its rules on top of them. A point where the
// simulation fails has no residuals.
//
// The exact residuals are a staircase in x: each row that a cut-off moves
// past changes one residual by about a volt. Far from the minimum, where the
// stages reach other rows than the measured ones, no smooth method sees
// across those walls. The approach form is a continuous extension for that
// phase of a fit: a row's simulated voltage is held at the stage's cut-off
// voltage where the stage ended (at its cut-off, or at its last output
// time) before reaching it, and a row the stage reached beyond the measured
// ones (measured 0) has the residual cut-off minus simulated voltage; both
// then change continuously as a row passes the cut-off (a stage whose
// integration failed keeps its exact residuals). Two more residuals pull each stage's cut-off
// time into the output interval where the measured curve ends:
//   w_s * (distance of the cut-off time from (t_{L-1}, t_L]),
// with L the last measured row of the stage, t_i the nominal output times
// and w_s = 0.1 V per output interval of the stage; a stage that ran
// through its last output time t_N past its measured rows without reaching
// its cut-off counts as a cut-off at t_N (without this nothing pulls a
// stage back once it runs past the table). P more residuals,
// 1 mV per unit of x_k - a_k, anchor the approach to its start a: some
// combinations of coefficients hardly change the voltages (a coefficient
// whose D is already tiny, say), and without the anchor the first steps run
// along them to a corner of the bounds, into a poorer minimum; at 1 mV, a
// step of 4 in x costs about 20 noise units of a 1 mV measurement, which the
// data outweigh wherever they do determine the coefficients. The approach
// form is for the first phase of a fit only: the second phase, on the exact
// residuals, starts where it ended and drops these extra residuals. Where
// every stage reaches exactly its measured rows, the two forms differ only
// by the anchor.
//
// The cut-off margin (setCutoffMargin, for a second approach from a point
// where the first ended on other rows than the measured ones): the target
// interval keeps the share m of an interval free at both ends,
// (t_{L-1} + m dt, t_L - m dt], and the pull costs the stage's cut-off
// voltage per interval outside it, what the exact residuals charge for the
// row a cut-off one interval out adds or loses. Without it, the form's own
// residual of row L (measured: the cut-off voltage, against the simulated
// voltage at t_L, which is the cut-off voltage when the cut-off is at t_L)
// pulls the cut-off towards t_L from outside, and crossing t_L costs
// almost nothing: the approach's minimum can lie just past that wall.
//
// The exact Jacobian (evaluateWithJacobian: one simulation with the
// integrator's sensitivities, estimation/row_sensitivities.h, whose rows
// are those of the plain simulation bit for bit) of both forms, on the
// point's smooth piece: a row its stage reached has dr/dx = -dV/dx (the
// approach form's row past the measured ones too), any other row 0 (its
// residual is a constant there); a cut-off time residual w/dt times the
// stage's dt*/dx where the cut-off lies outside its target (0 inside, and
// for a stage that ran through its last output time, whose time is fixed);
// the anchor residuals 1 mV on the diagonal. A simulation in which a stage
// did not end at its last output time or its cut-off has no derivatives.
//
// Work: every simulation is counted (simulations()), and its work in units
// of one plain simulation (workMillionths()): 1 for a plain one, more for one with
// sensitivities (estimation::plainSimulationUnits).
#pragma once

#include <atomic>
#include <vector>

#include "estimation/row_residuals.h"
#include "estimation/row_sensitivities.h"
#include "estimation/run_inputs.h"
#include "estimation/simulation_rows.h"
#include "lsfit/residual_model.h"

namespace vrfb::analysis {

enum class CellForm { Exact, Approach };

class CellResiduals final : public lsfit::ResidualModel {
 public:
  // The run description must outlive the model.
  explicit CellResiduals(const estimation::RunDescription& run, CellForm form = CellForm::Exact);

  int parameterCount() const override { return inputs_.P; }
  int residualCount() const override {
    return 2 * inputs_.N + (form_ == CellForm::Approach ? 2 + inputs_.P : 0);
  }
  // The point a of the approach form's anchor residuals (its start); none
  // set: they are 0.
  void setAnchor(const double* x) { anchor_.assign(x, x + inputs_.P); }
  // The share of the output interval kept free at both ends of the cut-off
  // time's target (0, the default: none; see cutoffTimeResidual).
  void setCutoffMargin(double share) { margin_ = share; }
  // Whether every stage reached exactly its measured rows (the exact
  // residuals' piece the data lie on).
  bool reachesMeasuredRows(const estimation::SimulationRows& rows) const;
  // The last row with a measured value of stage s (0 or 1).
  int lastMeasured(int s) const { return lastMeasured_[s]; }
  // The voltage error the integrator's tolerances allow at the highest
  // measured voltage (RTOL |v| + ATOL): residuals of that size are the
  // simulation's own error, not noise.
  double toleranceVoltage() const { return toleranceVoltage_; }
  lsfit::Evaluation evaluate(const double* x, double* r, unsigned char* counted) const override;
  // The same, keeping the simulation's rows.
  lsfit::Evaluation evaluate(const double* x, double* r, unsigned char* counted,
                             estimation::SimulationRows& rows) const;
  double objectiveDivisor() const override { return 2 * inputs_.N - inputs_.P; }

  bool providesJacobian() const override { return true; }
  lsfit::Evaluation evaluateWithJacobian(const double* x, double* r, unsigned char* counted,
                                         double* jacobian, bool& derivatives) const override;
  // The same, keeping the simulation's rows.
  lsfit::Evaluation evaluateWithJacobian(const double* x, double* r, unsigned char* counted,
                                         double* jacobian, bool& derivatives,
                                         estimation::SimulationRows& rows) const;

  // Simulations run so far, with sensitivities or without.
  long simulations() const { return exact_.simulations() + sensitivitySimulations_.load(); }
  // Their work (see above) in integer units of kWorkPerSimulation to one
  // plain simulation: sums of these do not depend on the order the threads
  // add them in, nor on how many processes share a run.
  static constexpr long long kWorkPerSimulation = 1000000;
  long long workMillionths() const {
    return static_cast<long long>(exact_.simulations()) * kWorkPerSimulation +
           sensitivityWork_.load();
  }

 private:

  // The approach form's rules on top of the exact residuals r[2N] of rows,
  // and its 2 + P further residuals.
  void applyApproach(const estimation::SimulationRows& rows, const double* x, double* r,
                     unsigned char* counted) const;
  // The approach form's Jacobian rows of its 2 + P further residuals.
  void approachJacobian(const estimation::RowSensitivities& sens, double* jacobian) const;
  // The residual pulling stage s's cut-off time into its target, and its
  // derivative with respect to that time.
  struct CutoffPull {
    double residual = 0.0;
    double slope = 0.0;
  };
  CutoffPull cutoffTimePull(const estimation::SimulationRows& rows, int s) const;

  const estimation::RunDescription& run_;
  estimation::RowResiduals exact_;
  const estimation::RunInputs& inputs_;
  CellForm form_;
  double interval_[2] = {0, 0};  // output intervals of the stages
  int lastMeasured_[2] = {0, 0};  // last row with a measured value, per stage
  std::vector<double> anchor_;
  double margin_ = 0.0;
  double toleranceVoltage_ = 0.0;
  mutable std::atomic<long> sensitivitySimulations_{0};
  mutable std::atomic<long long> sensitivityWork_{0};  // in 1 / kWorkPerSimulation
};

}  // namespace vrfb::analysis
