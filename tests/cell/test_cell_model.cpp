// Cell model residuals of both stages and the residual routines in the
// integrator's form.
//
// The membrane terms are checked against coefficients built from the
// cross-over chemistry (stoichiometry, charge, side of each ion) rather than
// against the written-out equations, so a wrong sign, constant or index shows
// up as a wrong coefficient.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "cell/cell_model.h"
#include "cell/dres.h"

namespace vrfb::cell {
namespace {

using State = std::array<double, kStateSize>;
using Params = std::array<double, kParameters>;

// The example run's conditions (tests/cell/data), with its true parameters
// and a state in the middle of a charge.
const ExperimentalConditions kExample{0.05, 24.0, 20.0, 100, 10.5, 9.2, 0.15, 1.26};
const Params kTruth{23.7189981105004, 24.922970914826337, 24.229823734266393,
                    24.635288842374557, 20.540944280152456};
const State kY{40.3, 53.9, 59.9, 41.7, 8041.3, 7958.2, 1.45};
const State kYp{0.01, -0.02, 0.03, -0.015, 0.2, -0.1, 0.0};

enum class Stage { One, Two };

void PrintTo(Stage s, std::ostream* os) { *os << (s == Stage::One ? "stage one" : "stage two"); }

State residual(Stage stage, const ExperimentalConditions& c, const State& y, const State& yp,
               const double* rpar) {
  State f;
  f.fill(std::numeric_limits<double>::quiet_NaN());
  const ModelConstants m = modelConstants(c, rpar);
  if (stage == Stage::One)
    stageOneResidual(m, y.data(), yp.data(), f.data());
  else
    stageTwoResidual(m, y.data(), yp.data(), f.data());
  return f;
}

// ---------------------------------------------------------------------------
// Membrane and electrode terms of the vanadium balances (residuals 1 to 4)

constexpr double kI = 1.036426919;  // rate of change of a concentration per unit current

// Diffusion and drag coefficients by stoichiometric factor nu = 1, 2, 3, as
// the model stores them.
constexpr double kDiffusion[4] = {0.0, 642272.7252, 1284545.45, 1926818.176};
constexpr double kDrag[4] = {0.0, 1.069015662e-09, 2.138031324e-09, 3.207046986e-09};

// Field coefficient kI * m, m = charge factor * nu, as the model stores it.
double fieldCoefficient(int m) {
  switch (m) {
    case 1: return 1.036426919;
    case 2: return 2.072853838;
    case 3: return 3.109280757;
    case 4: return 4.145707676;
    case 6: return 6.218561514;
  }
  ADD_FAILURE() << "no field coefficient for " << m;
  return 0.0;
}

// Charge factor of V2+, V3+, V4+, V5+ in the field terms and their side.
constexpr int kCharge[5] = {0, 2, 3, 2, 1};
constexpr bool kPositiveSide[5] = {false, false, false, true, true};

// How species j enters balance i: nu of its cross-over (0: not at all) and
// the sign of its diffusion term (+: the balanced species is lost).
struct Entry {
  int nu;
  int sign;
};
constexpr Entry kEntries[5][5] = {
    {},
    // V2+: own loss; consumed by V4+ + V2+ -> 2 V3+ and V5+ + 2 V2+ -> 3 V3+.
    {{}, {1, +1}, {0, 0}, {1, +1}, {2, +1}},
    // V3+: own loss; produced by both reactions above (2 and 3 per crossing ion).
    {{}, {0, 0}, {1, +1}, {2, -1}, {3, -1}},
    // V4+: own loss; produced by V2+ + 2 V5+ -> 3 V4+ and V3+ + V5+ -> 2 V4+.
    {{}, {3, -1}, {2, -1}, {1, +1}, {0, 0}},
    // V5+: own loss; consumed by both reactions above (2 and 1 per crossing ion).
    {{}, {2, +1}, {1, +1}, {0, 0}, {1, +1}},
};

// Sign of the current term of balance i while charging: V2+ and V5+ are
// produced, V3+ and V4+ consumed.
constexpr int kChargeCurrentSign[5] = {0, -1, +1, +1, -1};

struct Coefficients {
  double diffusion, field, drag;  // F_i = ... + diffusion*D_j*y_j + field*g*D_j*y_j + drag*g*y_j
};

Coefficients expected(Stage stage, int i, int j) {
  const Entry e = kEntries[i][j];
  if (e.nu == 0) return {0.0, 0.0, 0.0};
  // Field and drag move positive-side ions with, negative-side ions against
  // their diffusion; discharging reverses the field.
  int fieldSign = kPositiveSide[j] ? e.sign : -e.sign;
  if (stage == Stage::Two) fieldSign = -fieldSign;
  double field = fieldCoefficient(kCharge[j] * e.nu);
  if (stage == Stage::One && i == 3 && j == 2) field = 0.001098353428;  // the model's exception
  return {e.sign * kDiffusion[e.nu], fieldSign * field, fieldSign * kDrag[e.nu]};
}

class VanadiumBalances : public ::testing::TestWithParam<Stage> {};

TEST_P(VanadiumBalances, MembraneTermsFollowTheCrossOverChemistry) {
  const Stage stage = GetParam();
  const State yp{};
  // Unit diffusion coefficients and a unit field factor: g = (1 / 1) * (1 / (0.5 + 0.5)).
  const Params unitD{0.0, 0.0, 0.0, 0.0, 0.0};
  // Vanishing vanadium diffusion (exp(-1000) = 0) isolates the drag terms.
  const Params noVanadiumD{1000.0, 1000.0, 1000.0, 1000.0, 0.0};
  ExperimentalConditions noCurrent = kExample, unitCurrent = kExample;
  noCurrent.current = 0.0;
  unitCurrent.current = 1.0;
  const State empty{0.0, 0.0, 0.0, 0.0, 0.5, 0.5, 1.0};
  const int currentSign = stage == Stage::One ? 1 : -1;

  const State base = residual(stage, unitCurrent, empty, yp, unitD.data());
  const State baseDrag = residual(stage, unitCurrent, empty, yp, noVanadiumD.data());
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(base[i - 1], currentSign * kChargeCurrentSign[i] * kI) << "current term of F" << i;
    EXPECT_EQ(baseDrag[i - 1], base[i - 1]);
  }

  for (int j = 1; j <= 4; ++j) {
    State y = empty;
    y[j - 1] = 1.0;
    const State diffusion = residual(stage, noCurrent, y, yp, unitD.data());
    const State full = residual(stage, unitCurrent, y, yp, unitD.data());
    const double scale = 1e9;
    y[j - 1] = scale;
    const State drag = residual(stage, unitCurrent, y, yp, noVanadiumD.data());
    for (int i = 1; i <= 4; ++i) {
      SCOPED_TRACE("F" + std::to_string(i) + " in y" + std::to_string(j));
      const Coefficients c = expected(stage, i, j);
      EXPECT_EQ(diffusion[i - 1], c.diffusion);
      EXPECT_NEAR((drag[i - 1] - baseDrag[i - 1]) / scale, c.drag, 1e-12 * kDrag[1]);
      EXPECT_NEAR(full[i - 1] - base[i - 1], c.diffusion + c.field + c.drag, 1e-8);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothStages, VanadiumBalances,
                         ::testing::Values(Stage::One, Stage::Two),
                         [](const auto& info) {
                           return info.param == Stage::One ? "StageOne" : "StageTwo";
                         });

// ---------------------------------------------------------------------------
// Proton balances and voltage, against closed forms of the example state

TEST(CellModel, ProtonBalancesCarryElectrodeMigrationDiffusionAndDrag) {
  constexpr double kD = 642272.7252, kC = 1.069015662e-09;
  const double I = kExample.current;
  const double D5 = std::exp(-kTruth[4]);
  const double y5 = kY[4], y6 = kY[5];
  for (Stage stage : {Stage::One, Stage::Two}) {
    SCOPED_TRACE(stage == Stage::One ? "stage one" : "stage two");
    const double s = stage == Stage::One ? 1.0 : -1.0;
    const State f = residual(stage, kExample, kY, kYp, kTruth.data());
    // Migration and drag shares sum to kI*I and kC*I/D5 over the two
    // concentrations; the electrode makes two protons per charge.
    const double across = kD * D5 * (y5 - y6);
    const double carried = kI * I + kC * I / D5;
    EXPECT_NEAR(f[4], kYp[4] - s * 2.0 * kI * I + across + s * carried, 1e-14);
    EXPECT_NEAR(f[5], kYp[5] - across - s * carried, 1e-14);
    EXPECT_NEAR(f[4] + f[5], kYp[4] + kYp[5] - s * 2.072853838 * I, 1e-14);
  }
}

TEST(CellModel, VoltageIsOpenCircuitValuePlusOrMinusTheDrops) {
  constexpr double kN = 0.02567945856, kM = 4.143859929e-08, kA = 0.02253101997;
  const double I = kExample.current;
  const double y1 = kY[0], y2 = kY[1], y3 = kY[2], y4 = kY[3], y5 = kY[4], y6 = kY[5];
  const double g = I / std::exp(-kTruth[4]) / (y5 + y6);
  const double zPos = kA * I / (std::exp(-kExample.pPos) * std::sqrt(y3 * y4));
  const double zNeg = kA * I / (std::exp(-kExample.pNeg) * std::sqrt(y1 * y2));
  const double open = kExample.E0 - kY[6] + kN * std::log(1e-6 * y1 * y4 * y5 * y5 / (y2 * y3));
  const double drops = kM * g + kExample.R * I + 2.0 * kN * (std::asinh(zPos) + std::asinh(zNeg));
  ASSERT_GT(std::min(zPos, zNeg), 0.2);  // the overpotentials are well inside their nonlinear range

  const State one = residual(Stage::One, kExample, kY, kYp, kTruth.data());
  const State two = residual(Stage::Two, kExample, kY, kYp, kTruth.data());
  // The stored 0.002030587443 is 4*kA^2 only to about 3e-10 relative, which
  // moves each overpotential by about 1e-12 here.
  EXPECT_NEAR(one[6], open + drops, 1e-11);
  EXPECT_NEAR(two[6], open - drops, 1e-11);
  EXPECT_NEAR(one[6] + two[6], 2.0 * open, 5e-11);
}

// ---------------------------------------------------------------------------
// Relations between the stages

TEST(CellModel, WithoutCurrentBothStagesAgreeAndOnlyDiffusionAndNernstRemain) {
  ExperimentalConditions c = kExample;
  c.current = 0.0;
  const State one = residual(Stage::One, c, kY, kYp, kTruth.data());
  const State two = residual(Stage::Two, c, kY, kYp, kTruth.data());
  for (int i = 0; i < kStateSize; ++i) EXPECT_EQ(one[i], two[i]) << "F" << i + 1;
  // Both overpotential logarithms are log(0.5 * sqrt(4)) = 0 exactly.
  EXPECT_EQ(one[6], c.E0 - kY[6] +
                        0.02567945856 * std::log(1e-6 * kY[0] * kY[3] * (kY[4] * kY[4]) /
                                                 (kY[1] * kY[2])));
  const double D5 = std::exp(-kTruth[4]);
  EXPECT_NEAR(one[4], kYp[4] + 642272.7252 * D5 * (kY[4] - kY[5]), 1e-14);
}

TEST(CellModel, StageTwoIsStageOneAtReversedCurrentExceptOneFieldTerm) {
  struct Case {
    const char* what;
    double current;
    State y;
  };
  const Case cases[] = {
      {"example state", 0.05, kY},
      {"large current", 2.0, {5.0, 90.0, 95.0, 4.0, 8100.0, 7900.0, 1.3}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ExperimentalConditions charge = kExample, reversed = kExample;
    charge.current = k.current;
    reversed.current = -k.current;
    const State two = residual(Stage::Two, charge, k.y, kYp, kTruth.data());
    const State oneReversed = residual(Stage::One, reversed, k.y, kYp, kTruth.data());
    for (int i : {1, 2, 4, 5, 7}) {
      EXPECT_TRUE(std::isfinite(two[i - 1]));
      EXPECT_EQ(two[i - 1], oneReversed[i - 1]) << "F" << i;
    }
    // Stage two adds the y5 and y6 shares of F6 in the other order.
    EXPECT_NEAR(two[5], oneReversed[5], 1e-14);
    const double g = k.current / std::exp(-kTruth[4]) / (k.y[4] + k.y[5]);
    const double v3Field = g * std::exp(-kTruth[1]) * k.y[1];
    EXPECT_NEAR(two[2] - oneReversed[2], (-6.218561514 + 0.001098353428) * v3Field, 1e-12);
  }
}

// ---------------------------------------------------------------------------
// Form of the system and bit-level reproducibility

TEST(CellModel, ConsistentStateHasZeroResidualAndUnreadInputsDoNotMatter) {
  // Residuals 1 to 6 are y' + h(y) and residual 7 is the modelled voltage
  // minus y7: a state built from h and the voltage is consistent. yprime(7)
  // and rpar(6) are never read.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::array<double, kParameters + 1> rpar{kTruth[0], kTruth[1], kTruth[2],
                                                 kTruth[3], kTruth[4], nan};
  for (Stage stage : {Stage::One, Stage::Two}) {
    SCOPED_TRACE(stage == Stage::One ? "stage one" : "stage two");
    State y = kY;
    y[6] = 0.0;
    State yp{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, nan};
    const State h = residual(stage, kExample, y, yp, rpar.data());
    for (int i = 0; i < 6; ++i) yp[i] = -h[i];
    y[6] = h[6];
    const State f = residual(stage, kExample, y, yp, rpar.data());
    for (int i = 0; i < kStateSize; ++i) EXPECT_NEAR(f[i], 0.0, 1e-13) << "F" << i + 1;
  }
}

TEST(CellModel, ResidualsAreBitExactInTheWrittenOperationOrder) {
  // Formed independently, term by term left to right; any reordering of the
  // sums or products changes the last bits in some of these cases, and with
  // them every step the integrator takes. The cases also make every stored
  // coefficient count: changing the last digit of any one coefficient of
  // either stage (each occurrence in turn) changes at least one of these
  // residuals, and the failure names it. The last case is there for the V3+
  // field term of stage one's V4+ balance (0.001098353428 g D2 y2), which
  // only a large current and a fast-crossing V3+ (x2 = 19) make large enough.
  // A failure after a deliberate change of the model means recording these
  // values anew (%.17g, from the new residuals); any other failure means the
  // residuals no longer compute what they did.
  struct Case {
    const char* what;
    ExperimentalConditions c;
    State y, yp;
    Params rpar;
    State one, two;
  };
  const Case cases[] = {
      {"example state", kExample, kY, kYp, kTruth,
       {-0.038011615968176184, 0.027560774007552587, 0.078900208805225136,
        -0.063462457929323784, 0.25676840945694379, -0.26041110135694345,
        -0.040042230047620718},
       {0.065050925035700966, -0.074352808075772173, -0.026447158956271581,
        0.040749041995105775, 0.27132646285694428, -0.067683770956943556,
        -0.15936815180587582}},
      {"initial state at the example's starting point", kExample,
       {0.001, 93.9, 99.9, 0.001, 8000.0, 8000.0, 1.1},
       {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0},
       {22.6204, 25.8393, 23.5367, 26.0216, 19.6247},
       {0.95215264235428809, 1.0441290133278627, 1.055280397383189, 0.94843429803404111,
        0.96599640939619058, 0.93036089870381011, 0.1902623821757361},
       {1.0555469480755788, 0.94119588274849897, 0.9509673902812853, 1.0522897788972598,
        1.0340035906038096, 1.0696391012961897, -0.83596578281211686}},
      {"large current", {0.8, 24.0, 20.0, 100, 8.1, 11.3, 0.3, 1.2},
       {12.7, 81.1, 87.3, 12.5, 8013.7, 7986.4, 1.6},
       {-0.003, 0.004, 0.002, -0.001, 0.05, -0.04, 0.0}, kTruth,
       {-0.82510110918098434, 0.81637481816702762, 0.84323854551643396,
        -0.83282740019594237, -0.045423572722447181, -1.6028594976775523,
        0.15176219195523788},
       {0.82392329280158583, -0.81450402678171607, -0.84176182483949735,
        0.83434255882045383, 0.18750528167755354, 1.4807777887224465,
        -0.93303663646916046}},
      {"large current, fast-crossing V3+", {1.5, 24.0, 20.0, 100, 8.1, 11.3, 0.3, 1.2},
       {2.1, 96.3, 3.4, 1.9, 8007.2, 7990.5, 1.8},
       {0.002, -0.003, 0.004, 0.001, -0.02, 0.03, 0.0},
       {24.5, 19.0, 25.2, 24.9, 20.6},
       {-1.5520919012275833, 1.7493542858600586, 0.8835033731091122, -1.354829516595107,
        -0.14494667183227294, -2.9543340851677264, 0.38267055422291152},
       {1.5562782484158786, -1.0624903920832041, -2.5398539608654551, 2.050066104748554,
        0.12921275150763822, 2.9900680054923612, -1.5953605982200321}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const State f1 = residual(Stage::One, k.c, k.y, k.yp, k.rpar.data());
    const State f2 = residual(Stage::Two, k.c, k.y, k.yp, k.rpar.data());
    for (int i = 0; i < kStateSize; ++i) {
      EXPECT_EQ(f1[i], k.one[i]) << "stage one F" << i + 1;
      EXPECT_EQ(f2[i], k.two[i]) << "stage two F" << i + 1;
    }
  }
}

// ---------------------------------------------------------------------------
// Residual routines: the model of their stage, with the constants the caller
// formed once and hands through SENPAR

using ResidualRoutine = void (*)(double, double*, double*, double, double*, int&, double*, int*,
                                 void*);

TEST(ResidualRoutines, EvaluateTheStageModelWithTheConstantsOfSenpar) {
  struct Routine {
    const char* name;
    ResidualRoutine res;
    Stage stage;
  };
  const Routine routines[] = {{"DRES1", DRES1, Stage::One}, {"DRES111", DRES111, Stage::Two}};
  // RPAR, IPAR, T and CJ carry nothing the routines read: the parameters
  // are already in the constants.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::array<double, 5> rpar{nan, nan, nan, nan, nan};
  ExperimentalConditions large = kExample;
  large.current = 0.8;
  for (const Routine& r : routines) {
    for (const ExperimentalConditions& c : {kExample, large}) {
      SCOPED_TRACE(std::string(r.name) + " at I = " + std::to_string(c.current));
      ModelConstants m = modelConstants(c, kTruth.data());
      State y = kY, yp = kYp, delta;
      delta.fill(-123.0);
      int ires = 0, ipar = 0;
      r.res(7.5, y.data(), yp.data(), 0.25, delta.data(), ires, rpar.data(), &ipar, &m);
      EXPECT_EQ(ires, 0);
      EXPECT_EQ(delta, residual(r.stage, c, kY, kYp, kTruth.data()));
      EXPECT_EQ(y, kY);
      EXPECT_EQ(yp, kYp);
    }
  }
}

}  // namespace
}  // namespace vrfb::cell
