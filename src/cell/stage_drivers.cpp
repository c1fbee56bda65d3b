#include "cell/stage_drivers.h"

#include <cassert>
#include <cstddef>

#include "cell/dres.h"
#include "cell/initial_states.h"
#include "cell/stage_callbacks.h"
#include "common/onebased.h"
#include "dae/ddaeint.h"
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
};

// The integrator data of one stage, owned by the stage for its whole
// integration.
struct StageIntegration {
  int INFO[dae::info::LENGTH] = {};
  double RTOL[kStateSize], ATOL[kStateSize];
  double RWORK[kRealWork] = {};
  int IWORK[kIntegerWork] = {};
  double Y[kStateSize] = {}, YPRIME[kStateSize], DELTA[kStateSize] = {};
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
};

// The options and tolerances of both stages (see the header).
void setOptions(StageIntegration& d, const RunSettings& s) {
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

// One integrator call per output time, continuing one integration, each
// recorded in the table (and the trace); the stage ends at its last output
// time, at its cut-off or on a failure. Returns the output times recorded.
int integrateOutputTimes(const Stage& stage, StageIntegration& d, int LRW, int LIW, int NRT,
                         double* RPAR, int& IDID, double* TABLE, int NOUT, StageTrace* trace) {
  // No preconditioner routine: the Krylov method is not selected.
  constexpr std::nullptr_t noPreconditioner = nullptr;
  void* SENPAR = &d.model;
  Mat1 table(TABLE, kStateSize);
  int recorded = 0;
  double TOUT = 0.0;
  for (int i = 1; i <= NOUT; ++i) {
    TOUT = TOUT + stage.outputInterval;
    DDAEINT(stage.residual, kStateSize, d.T, d.Y, d.YPRIME, TOUT, d.INFO, d.RTOL, d.ATOL, IDID,
            d.RWORK, LRW, d.IWORK, LIW, RPAR, &d.IPAR, stage.jacobian, noPreconditioner, SENPAR,
            &d.sensitivitySlot20, &d.sensitivitySlot21, &d.sensitivitySlot22,
            &d.sensitivitySlot23, stage.root, NRT, d.JROOT);
    for (int j = 1; j <= kStateSize; ++j) table(j, i) = d.Y[j - 1];
    recorded = i;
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

void runStage(const Stage& stage, int LRW, int LIW, int NRT, double* RPAR, int& IDID,
              double* TABLE, int N, const SimulationInputs& inputs, Handover& handover,
              StageTrace* trace, void (*initialState)(double*, const double*, Handover&)) {
  const RunSettings& s = inputs.settings;
  assert(s.NEQ == kStateSize && s.ND == kStateDifferential);
  assert(LRW <= kRealWork && LIW <= kIntegerWork && NRT == kRootFunctions);
  assert(s.NOUT >= 0 && s.NOUT <= N);
  (void)N;

  StageIntegration d;
  d.model = modelConstants(inputs.conditions, RPAR);
  setOptions(d, s);

  // Initial state; the derivatives start at 1 and are made consistent by
  // the integrator's first call.
  initialState(d.Y, RPAR, handover);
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

  const int recorded =
      integrateOutputTimes(stage, d, LRW, LIW, NRT, RPAR, IDID, TABLE, s.NOUT, trace);
  // The state of the last output time, formatted once for stage two; the
  // table's column holds it unchanged.
  if (stage.handsOver && recorded > 0) {
    handover.store(TABLE + static_cast<std::size_t>(kStateSize) * (recorded - 1));
  }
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
  const Stage stage{DRES1, DJAC1, RTX2, RESULTS, inputs.settings.DTOUT1, true};
  runStage(stage, LRW, LIW, NRT, RPAR, IDID, TABLE, N, inputs, handover, trace,
           initialStageOne);
}

void DRIVE11(int LRW, int LIW, int NRT, double* RPAR, int& IDID, double* TABLE, int N,
             const SimulationInputs& inputs, Handover& handover, StageTrace* trace) {
  const Stage stage{DRES111, DJAC111, RTX211, RESULTS11, inputs.settings.DTOUT2, false};
  runStage(stage, LRW, LIW, NRT, RPAR, IDID, TABLE, N, inputs, handover, trace,
           initialStageTwo);
}

}  // namespace vrfb::cell
