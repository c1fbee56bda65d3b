#include "cell/stage_drivers.h"

#include <cassert>
#include <cstddef>

#include "cell/cell_sensitivities.h"
#include "cell/dres.h"
#include "cell/initial_states.h"
#include "cell/stage_callbacks.h"
#include "common/onebased.h"
#include "dae/ddaeint.h"
#include "dae/sensitivities.h"
#include "dae/slots.h"
#include "io/free_format.h"

namespace vrfb::cell {

namespace {

// The first step size: small against the output intervals of the experiment,
// so that the first step sees the start of the charge or discharge.
constexpr double kInitialStep = 0.01;

// Component types of the integrator: +2 differential, -1 algebraic. With the
// options used here +2 acts exactly as +1.
constexpr int kDifferential = 2;
constexpr int kAlgebraic = -1;

// What distinguishes the two stages.
struct Stage {
  void (*residual)(double, double*, double*, double, double*, int&, double*, int*, void*);
  void (*jacobian)(double, double*, double*, double*, double, double*, int*, void*, int&);
  void (*root)(int, double, double*, double*, int, double*, double*, int*, void*);
  void (*hook)(double, const double*, const double*, const double*);
  double outputInterval;
  bool handsOver;  // stage one hands its last recorded state to stage two
  // The sensitivity residual of the stage (runs with sensitivities).
  void (*sensitivityResidual)(double, const double*, const double*, int, const double*,
                              const double*, double*, int&, double*, int*, void*);
};

// The integrator data of one stage, owned by the stage for its whole
// integration: NP = 0 for the simulation itself, kParameters with the
// sensitivities to x (the state and five blocks of seven in Y, YPRIME and
// the tolerances, and the work lengths the integrator needs for them).
template <int NP>
struct StageIntegration {
  static constexpr int kNeq = kStateSize * (NP + 1);
  static constexpr int kLrw = NP == 0 ? kRealWork : kSensitivityRealWork;
  static constexpr int kLiw = NP == 0 ? kIntegerWork : kSensitivityIntegerWork;
  int INFO[dae::info::LENGTH] = {};
  double RTOL[kNeq], ATOL[kNeq];
  double RWORK[kLrw] = {};
  int IWORK[kLiw] = {};
  double Y[kNeq] = {}, YPRIME[kNeq], DELTA[kStateSize] = {};
  int JROOT[kRootFunctions] = {};
  int IPAR = 0;
  // The four argument slots of the integrator's sensitivity extension
  // (EXT20 to EXT23): passed through and never read without sensitivity
  // parameters, which these options never ask for. Each has its own
  // variable, so that no two slots share an address.
  int sensitivitySlot20 = 0;
  int sensitivitySlot21 = 0;
  int sensitivitySlot22 = 0;
  int sensitivitySlot23 = 0;
  double T = 0.0;
  // What the residual routine reaches through SENPAR: the conditions and the
  // quantities formed from them and from RPAR, the same for every residual
  // evaluation of the stage.
  ModelConstants model;
  // The sensitivities' description for the integrator (EXT20).
  dae::SensitivityProblem problem;
};

// The options and tolerances of both stages (see the header).
template <int NP>
void setOptions(StageIntegration<NP>& d, const RunSettings& s) {
  Vec1 info(d.INFO), iwork(d.IWORK);
  Vec1 rtol(d.RTOL), atol(d.ATOL), rwork(d.RWORK);
  info(dae::info::TOL_VECTORS) = 1;
  info(dae::info::USE_H0) = 1;
  info(dae::info::INITIAL_VALUES) = 1;
  for (int i = 1; i <= s.ND; ++i) {
    rtol(i) = s.RTOLD;
    atol(i) = s.ATOLD;
    iwork(dae::iw::FIXED + i) = kDifferential;
  }
  for (int i = s.ND + 1; i <= s.NEQ; ++i) {
    rtol(i) = s.RTOLA;
    atol(i) = s.ATOLA;
    iwork(dae::iw::FIXED + i) = kAlgebraic;
  }
  rwork(dae::rw::H) = kInitialStep;
}

// With sensitivities: five parameters, the model's exact sensitivity
// residuals (directional differences of the residuals are too noisy here:
// V2+ starts at 0.001 beside proton terms of some 15 in the same
// equations), each sensitivity component with its state component's
// tolerances.
void setSensitivityOptions(const Stage& stage, StageIntegration<kParameters>& d,
                           const SensitivityOptions& options) {
  Vec1 info(d.INFO);
  info(dae::info::NSENS) = kParameters;
  info(dae::info::SENS_METHOD) = dae::sensmethod::CALLERS_RESIDUAL;
  info(dae::info::SENS_NORMS) = options.inErrorTest ? 0 : 1;
  for (int k = 1; k <= kParameters; ++k) {
    for (int i = 0; i < kStateSize; ++i) {
      d.RTOL[k * kStateSize + i] = d.RTOL[i];
      d.ATOL[k * kStateSize + i] = d.ATOL[i];
    }
  }
  d.problem.residual = stage.sensitivityResidual;
}

// dt*/dx_k at a root of the cut-off of the integrator's last return (Y,
// YPRIME of an integration with sensitivities): -s_k7 / y7' (the root
// function is y7 minus the cut-off).
double cutoffTimeDerivative(const double* Y, const double* YPRIME, int k) {
  return -Y[k * kStateSize + kVoltage - 1] / YPRIME[kVoltage - 1];
}

// The sensitivities of the integrator's last return as the simulation sees
// them: at a fixed output time s_k itself; at a root of the cut-off, whose
// time t* moves with x, the total derivative s_k + y' dt*/dx_k. Into ds [35].
void totalSensitivities(const double* Y, const double* YPRIME, bool atRoot, double* ds) {
  for (int k = 1; k <= kParameters; ++k) {
    const double* sk = Y + k * kStateSize;
    double* out = ds + (k - 1) * kStateSize;
    const double dt = atRoot ? cutoffTimeDerivative(Y, YPRIME, k) : 0.0;
    for (int i = 0; i < kStateSize; ++i) out[i] = atRoot ? sk[i] + YPRIME[i] * dt : sk[i];
  }
}

// The sensitivities of output time i into the stage's record: dV/dx of the
// row (0 after a failed call, whose point is not differentiable).
void recordSensitivities(const StageIntegration<kParameters>& d, int IDID, int i,
                         StageSensitivities& sens) {
  double ds[kParameters * kStateSize];
  totalSensitivities(d.Y, d.YPRIME, IDID == dae::idid::ROOT_FOUND, ds);
  Mat1 dVdx(sens.dVdx, kParameters);
  for (int k = 1; k <= kParameters; ++k) {
    dVdx(k, i) = IDID > 0 ? ds[(k - 1) * kStateSize + kVoltage - 1] : 0.0;
  }
}

// One integrator call per output time, continuing one integration, each
// recorded in the table (and the trace); the stage ends at its last output
// time, at its cut-off or on a failure. Returns the output times recorded.
template <int NP>
int integrateOutputTimes(const Stage& stage, StageIntegration<NP>& d, int LRW, int LIW, int NRT,
                         double* RPAR, int& IDID, double* TABLE, int NOUT, StageTrace* trace,
                         StageSensitivities* sens) {
  // No preconditioner routine: the Krylov method is not selected.
  constexpr std::nullptr_t noPreconditioner = nullptr;
  void* SENPAR = &d.model;
  void* EXT20 = &d.sensitivitySlot20;
  if constexpr (NP > 0) EXT20 = &d.problem;
  Mat1 table(TABLE, kStateSize);
  int recorded = 0;
  double TOUT = 0.0;
  for (int i = 1; i <= NOUT; ++i) {
    TOUT = TOUT + stage.outputInterval;
    DDAEINT(stage.residual, d.kNeq, d.T, d.Y, d.YPRIME, TOUT, d.INFO, d.RTOL, d.ATOL, IDID,
            d.RWORK, LRW, d.IWORK, LIW, RPAR, &d.IPAR, stage.jacobian, noPreconditioner, SENPAR,
            EXT20, &d.sensitivitySlot21, &d.sensitivitySlot22, &d.sensitivitySlot23, stage.root,
            NRT, d.JROOT);
    for (int j = 1; j <= kStateSize; ++j) table(j, i) = d.Y[j - 1];
    recorded = i;
    if constexpr (NP > 0) recordSensitivities(d, IDID, i, *sens);
    if (trace != nullptr) {
      trace->T[i - 1] = d.T;
      trace->reached = i;
      trace->idid = IDID;
      trace->ending = stageEnding(IDID, true);
    }
    stage.hook(d.T, d.Y, d.YPRIME, d.DELTA);
    if (IDID == dae::idid::ROOT_FOUND) break;
    if (IDID <= 0) {
      io::writeLine({IDID});
      break;
    }
  }
  return recorded;
}

// What a stage with sensitivities hands on when it ends: its cost, whether
// its rows have derivatives, and (stage one) the sensitivities of the state
// it hands to stage two.
void finishSensitivities(const Stage& stage, const StageIntegration<kParameters>& d, int IDID,
                         int recorded, SensitivityRun& sens) {
  Vec1 iwork(d.IWORK);
  StageSensitivities& out = *sens.stage;
  out.residualEvaluations = iwork(dae::iw::NRESEVAL);
  out.sensitivityEvaluations = iwork(dae::iw::NSENSEVAL);
  out.steps = iwork(dae::iw::NSTEPS);
  out.valid = recorded > 0 && endedNormally(stageEnding(IDID, true));
  for (int k = 1; k <= kParameters; ++k) {
    out.cutoffTime[k - 1] = out.valid && IDID == dae::idid::ROOT_FOUND
                                ? cutoffTimeDerivative(d.Y, d.YPRIME, k)
                                : 0.0;
  }
  if (stage.handsOver) {
    sens.handover->valid = out.valid;
    if (out.valid) {
      totalSensitivities(d.Y, d.YPRIME, IDID == dae::idid::ROOT_FOUND, sens.handover->ds);
    }
  }
}

template <int NP>
void runStage(const Stage& stage, int LRW, int LIW, int NRT, double* RPAR, int& IDID,
              double* TABLE, int N, const SimulationInputs& inputs, Handover& handover,
              StageTrace* trace, void (*initialState)(double*, const double*, Handover&),
              SensitivityRun* sens) {
  const RunSettings& s = inputs.settings;
  assert(s.NEQ == kStateSize && s.ND == kStateDifferential);
  assert(LRW <= StageIntegration<NP>::kLrw && LIW <= StageIntegration<NP>::kLiw &&
         NRT == kRootFunctions);
  assert(s.NOUT >= 0 && s.NOUT <= N);
  (void)N;

  StageIntegration<NP> d;
  d.model = modelConstants(inputs.conditions, RPAR);
  setOptions(d, s);
  if constexpr (NP > 0) setSensitivityOptions(stage, d, sens->options);

  // Initial state; the derivatives start at 1 and are made consistent by
  // the integrator's first call. Stage one's fixed state does not depend on
  // x (its sensitivities start at 0); stage two's sensitivities start from
  // those stage one handed over (their algebraic parts and every
  // derivative are made consistent with them).
  initialState(d.Y, RPAR, handover);
  if constexpr (NP > 0) {
    if (!stage.handsOver && sens->handover->valid) {
      const double* ds = sens->handover->ds;
      for (int k = 0; k < kParameters * kStateSize; ++k) d.Y[kStateSize + k] = ds[k];
    }
  }
  for (double& v : d.YPRIME) v = 1.0;
  if (trace != nullptr) {
    for (int j = 0; j < kStateSize; ++j) trace->initial[j] = d.Y[j];
    trace->reached = 0;
    trace->idid = 0;
    trace->ending = StageEnding::NoCall;
  }

  // One direct residual evaluation at the initial state; its values are not
  // used further.
  int IRES = 0;
  stage.residual(d.T, d.Y, d.YPRIME, 0.0, d.DELTA, IRES, RPAR, &d.IPAR, &d.model);
  stage.hook(d.T, d.Y, d.YPRIME, d.DELTA);

  StageSensitivities* record = nullptr;
  if constexpr (NP > 0) record = sens->stage;
  const int recorded =
      integrateOutputTimes(stage, d, LRW, LIW, NRT, RPAR, IDID, TABLE, s.NOUT, trace, record);
  // The state of the last output time, formatted once for stage two; the
  // table's column holds it unchanged.
  if (stage.handsOver && recorded > 0) {
    handover.store(TABLE + static_cast<std::size_t>(kStateSize) * (recorded - 1));
  }
  if constexpr (NP > 0) finishSensitivities(stage, d, IDID, recorded, *sens);
}

void initialStageOne(double* Y, const double* RPAR, Handover&) { IC1S(Y, RPAR); }
void initialStageTwo(double* Y, const double* RPAR, Handover& h) { ICS11(Y, RPAR, h); }

}  // namespace

StageEnding stageEnding(int IDID, bool called) {
  if (!called) return StageEnding::NoCall;
  if (IDID == dae::idid::ROOT_FOUND) return StageEnding::CutOff;
  return IDID > 0 ? StageEnding::LastOutputTime : StageEnding::Failed;
}

void DRIVE(int LRW, int LIW, int NRT, double* RPAR, int& IDID, double* TABLE, int N,
           const SimulationInputs& inputs, Handover& handover, StageTrace* trace) {
  const Stage stage{DRES1, DJAC1, RTX2, RESULTS, inputs.settings.DTOUT1, true, DSENS1};
  runStage<0>(stage, LRW, LIW, NRT, RPAR, IDID, TABLE, N, inputs, handover, trace,
              initialStageOne, nullptr);
}

void DRIVE11(int LRW, int LIW, int NRT, double* RPAR, int& IDID, double* TABLE, int N,
             const SimulationInputs& inputs, Handover& handover, StageTrace* trace) {
  const Stage stage{DRES111, DJAC111, RTX211, RESULTS11, inputs.settings.DTOUT2,
                    false,   DSENS111};
  runStage<0>(stage, LRW, LIW, NRT, RPAR, IDID, TABLE, N, inputs, handover, trace,
              initialStageTwo, nullptr);
}

void DRIVE(double* RPAR, int& IDID, double* TABLE, int N, const SimulationInputs& inputs,
           Handover& handover, StageTrace* trace, SensitivityRun& sens) {
  const Stage stage{DRES1, DJAC1, RTX2, RESULTS, inputs.settings.DTOUT1, true, DSENS1};
  runStage<kParameters>(stage, kSensitivityRealWork, kSensitivityIntegerWork, kRootFunctions,
                        RPAR, IDID, TABLE, N, inputs, handover, trace, initialStageOne, &sens);
}

void DRIVE11(double* RPAR, int& IDID, double* TABLE, int N, const SimulationInputs& inputs,
             Handover& handover, StageTrace* trace, SensitivityRun& sens) {
  const Stage stage{DRES111, DJAC111, RTX211, RESULTS11, inputs.settings.DTOUT2,
                    false,   DSENS111};
  runStage<kParameters>(stage, kSensitivityRealWork, kSensitivityIntegerWork, kRootFunctions,
                        RPAR, IDID, TABLE, N, inputs, handover, trace, initialStageTwo, &sens);
}

}  // namespace vrfb::cell
