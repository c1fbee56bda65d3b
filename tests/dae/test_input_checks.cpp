// Illegal inputs: each is rejected with its exact message, INFO(1) = -1 and
// IDID = -33, leaving T and Y as they were.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "dae/slots.h"
#include "test_ddaeint_support.h"

namespace vrfb::dae::testing {
namespace {

// y1' = -y1 + y2, 0 = y2 - sin t, consistent at t = 0 with y = (1, 0).
void forced(double t, double* y, double* yp, double, double* delta, int&, double*, int*, void*) {
  delta[0] = yp[0] + y[0] - y[1];
  delta[1] = y[1] - std::sin(t);
}

using Lines = std::vector<std::string>;

// The expected text is built with msgLine and intLine, so a test compares whole output lines. k is
// the one-based position in INFO, printed as I1.
Lines info1(int k) {
  return {msgLine("DAEINT--  ELEMENT (=I1) OF INFO VECTOR IS NOT VALID"), intLine(k)};
}
// The element number and its value share one integer line, in that order, because the message
// names them I1 and I2.
Lines extension(int k, int v) {
  return {msgLine("DAEINT--  INFO(I1) (=I2) SELECTS AN EXTENSION THAT IS NOT AVAILABLE"),
          intLine(k, v)};
}
// INFO(11) and INFO(16) share one message for a bad ID, so the cases for both compare against this
// constant.
const Lines kIdIllegal = {msgLine("DAEINT--  ILLEGAL IWORK VALUE FOR INFO(11 or 16) .NE. 0")};
const Lines kIcControls = {msgLine("DAEINT--  ONE OF THE INPUTS FOR INFO(17) = 1 IS ILLEGAL")};

// One row of the table: setup spoils an otherwise legal call, and lines is the complete output
// expected from it. The trailing fields have defaults, so a row lists them only when it needs
// another TOUT, problem size or work-array length.
struct Case {
  const char* name;
  std::function<void(Integration&)> setup;
  Lines lines;
  // The integration starts at T = 0 unless setup moves it. In the "too close" row T is 1e10, where
  // neighbouring doubles lie about 1.9e-6 apart. There 1e10 + 1e-6 rounds up to the next double,
  // so TOUT differs from T and the equality check lets it through to the distance check.
  double tout = 1.0;
  int neq = 2;
  int nrt = 0;
  int lrw = 0;
  int liw = 0;
};

// lid is the one-based IWORK slot of the first entry. The default is the slot right behind the
// fixed part, which holds ID only when no constraint codes are stored. With constraints the codes
// take those slots and the caller has to pass a later start.
void setIds(Integration& run, std::vector<int> ids, int lid = iw::FIXED + 1) {
  for (std::size_t i = 0; i < ids.size(); ++i) run.IWORK(lid + static_cast<int>(i)) = ids[i];
}

// The Krylov method selected with the given MAXL and KMP.
void krylov(Integration& r, int maxl, int kmp) {
  // INFO(12) = 1 alone ends in the extension message, as the "Krylov method" row shows. With
  // INFO(13) = 1 the controls are examined as well, and a bad one is reported ahead of the missing
  // extension.
  r.INFO(12) = 1;
  r.INFO(13) = 1;
  r.IWORK(iw::MAXL) = maxl;
  r.IWORK(iw::KMP) = kmp;
}

// Legal controls of the initial-value computation (INFO(17) = 1), for a case
// to spoil one of them.
void icControls(Integration& r) {
  // STPTOL and the ID entries are not set here. The STPTOL row relies on the first and supplies
  // the IDs itself.
  r.INFO(11) = 1;
  r.INFO(17) = 1;
  r.IWORK(iw::MXNIT) = 1;
  r.IWORK(iw::MXNJ) = 1;
  r.IWORK(iw::MXNH) = 1;
  r.RWORK(rw::EPINIT) = 0.01;
}

// The options the estimation sets: tolerance vectors, H0 given, initial values.
void estimationOptions(Integration& r) {
  // Only the flags are set, neither the IDs nor H0. The two length rows therefore also require
  // that the array lengths are checked before those values are looked at.
  r.INFO(2) = 1;
  r.INFO(8) = 1;
  r.INFO(11) = 1;
}

// Each row must produce its own message and no other line. Where a row holds two errors, or an
// error along with an unavailable extension, it also pins down the order of the checks.
TEST(InputChecks, EachIllegalInputHasItsMessage) {
  const std::vector<Case> cases = {
      {"INFO(1) = 2", [](Integration& r) { r.INFO(1) = 2; }, info1(1)},
      {"first bad element decides", [](Integration& r) { r.INFO(5) = 4; r.INFO(2) = 2; },
       info1(2)},
      {"INFO(6) = 3", [](Integration& r) { r.INFO(6) = 3; }, info1(6)},
      {"INFO(11) = 7", [](Integration& r) { r.INFO(11) = 7; }, info1(11)},
      {"INFO(17) = 2", [](Integration& r) { r.INFO(17) = 2; }, info1(17)},
      {"INFO(18) = 3", [](Integration& r) { r.INFO(18) = 3; }, info1(18)},
      {"INFO(19) < 0", [](Integration& r) { r.INFO(19) = -1; }, info1(19)},
      {"INFO(22) < 0", [](Integration& r) { r.INFO(22) = -1; }, info1(22)},
      {"INFO(25) = 3", [](Integration& r) { r.INFO(25) = 3; }, info1(25)},
      {"INFO(20) = 5 with INFO(25) = 0", [](Integration& r) { r.INFO(20) = 5; },
       {msgLine("DAEINT-- When INFO(25)=0, INFO(20) SHOULD LESS THAN 5.")}},
      {"INFO(26) < 0", [](Integration& r) { r.INFO(26) = -1; }, info1(26)},
      {"INFO(27) < 0", [](Integration& r) { r.INFO(27) = -1; }, info1(27)},
      {"INFO(20) = 3 with INFO(27) > 1",
       [](Integration& r) {
         // Both values pass their own range checks and only the combination is refused. INFO(27) =
         // 2 without this INFO(20) gets further, to the extension message in the "several
         // processors" row.
         r.INFO(20) = 3;
         r.INFO(27) = 2;
       },
       {msgLine("DAEINT-- When INFO(27)>1, INFO(20) SHOULD BE 4.")}},
      {"INFO(28) > NEQ", [](Integration& r) { r.INFO(28) = 3; }, info1(28)},
      {"INFO(29) = 6", [](Integration& r) { r.INFO(29) = 6; }, info1(29)},
      {"INFO(30) = 8", [](Integration& r) { r.INFO(30) = 8; }, info1(30)},
      {"NEQ = 0", [](Integration& r) { r.neq = 0; },
       {msgLine("DAEINT--  NEQ (=I1) .LE. 0"), intLine(0)}},
      {"NY = 0", [](Integration& r) { r.INFO(19) = 2; },
       {msgLine("DAEINT-- NEQ MUST EQUAL #OF STATE VAR.*(#OF SENS.VAR.+1)")}},
      {"INFO(28) > NY",
       [](Integration& r) {
         // With NEQ = 2 and one sensitivity parameter, NY = 2 / (1 + 1) = 1. INFO(28) = 2 is thus
         // within NEQ but above NY, which is the tighter limit.
         r.INFO(19) = 1;
         r.INFO(28) = 2;
       },
       info1(28)},
      {"MAXORD = 6",
       [](Integration& r) {
         // INFO(9) = 1 makes the integrator take MAXORD from IWORK. 6 is one above the highest
         // order, 5, which is also the default.
         r.INFO(9) = 1;
         r.IWORK(iw::MAXORD) = 6;
       },
       {msgLine("DAEINT--  MAXORD (=I1) NOT IN RANGE"), intLine(6)}},
      {"MAXORD = 0",
       [](Integration& r) {
         // An explicit zero is an error here and does not stand for the default order.
         r.INFO(9) = 1;
         r.IWORK(iw::MAXORD) = 0;
       },
       {msgLine("DAEINT--  MAXORD (=I1) NOT IN RANGE"), intLine(0)}},
      {"MAXL = 0", [](Integration& r) { krylov(r, 0, 0); },
       {msgLine("DAEINT--  MAXL (=I1) ILLEGAL. EITHER .LT. 1 OR .GT. NEQ"), intLine(0)}},
      {"KMP > MAXL", [](Integration& r) { krylov(r, 1, 2); },
       {msgLine("DAEINT--  KMP (=I1) ILLEGAL. EITHER .LT. 1 OR .GT. MAXL"), intLine(2)}},
      {"NRMAX < 0",
       [](Integration& r) {
         // MAXL = 2 equals NEQ and KMP = 2 equals MAXL. Both sit on their upper limits and are
         // still legal, so the check goes on to NRMAX.
         krylov(r, 2, 2);
         r.IWORK(iw::NRMAX) = -1;
       },
       {msgLine("DAEINT--  NRMAX (=I1) ILLEGAL. .LT. 0"), intLine(-1)}},
      {"EPLI = 1",
       [](Integration& r) {
         // EPLI has to lie strictly between 0 and 1, and the row tests the excluded upper end.
         krylov(r, 2, 1);
         r.RWORK(rw::EPLI) = 1.0;
       },
       {msgLine("DAEINT--  EPLI (=R1) ILLEGAL. EITHER .LE. 0.D0 OR .GE. 1.D0"), realLine(1.0)}},
      {"MXNIT = 0 with INFO(17) = 1",
       [](Integration& r) {
         icControls(r);
         r.IWORK(iw::MXNIT) = 0;
       },
       kIcControls},
      {"LSOFF = 2 with INFO(17) = 1",
       [](Integration& r) {
         icControls(r);
         r.IWORK(iw::LSOFF) = 2;
       },
       kIcControls},
      {"STPTOL = 0 with INFO(17) = 1",
       [](Integration& r) {
         // icControls leaves STPTOL alone, and the IDs are made legal so that STPTOL is the only
         // value at fault.
         icControls(r);
         setIds(r, {1, -1});
       },
       kIcControls},
      {"ML = NEQ",
       [](Integration& r) {
         // A half-bandwidth equal to NEQ is already refused: with two equations the largest legal
         // value is 1.
         r.INFO(6) = 1;
         r.IWORK(iw::ML) = 2;
       },
       {msgLine("DAEINT--  ML (=I1) ILLEGAL. EITHER .LT. 0 OR .GT. NEQ"), intLine(2)}},
      {"ML < 0",
       [](Integration& r) {
         r.INFO(6) = 1;
         r.IWORK(iw::ML) = -1;
       },
       {msgLine("DAEINT--  ML (=I1) ILLEGAL. EITHER .LT. 0 OR .GT. NEQ"), intLine(-1)}},
      {"MU = NEQ",
       [](Integration& r) {
         r.INFO(6) = 1;
         r.IWORK(iw::MU) = 2;
       },
       {msgLine("DAEINT--  MU (=I1) ILLEGAL. EITHER .LT. 0 OR .GT. NEQ"), intLine(2)}},
      {"LRW one short (estimation settings)", estimationOptions,
       {msgLine("DAEINT--  RWORK LENGTH NEEDED, LENRW (=I1), EXCEEDS LRW (=I2)"),
        intLine(175, 174)},
       1.0, 7, 1, 174, 54},
      {"LIW one short (estimation settings)", estimationOptions,
       {msgLine("DAEINT--  IWORK LENGTH NEEDED, LENIW (=I1), EXCEEDS LIW (=I2)"),
        intLine(54, 53)},
       1.0, 7, 1, 175, 53},
      {"constraint code 3",
       [](Integration& r) {
         // Constraint codes run from -2 to 2, so 3 is the first value above the range.
         r.INFO(10) = 1;
         r.IWORK(iw::ICNSTR) = 3;
       },
       {msgLine("DAEINT--  ILLEGAL IWORK VALUE FOR INFO(10) .NE. 0")}},
      {"Y violates its constraint",
       [](Integration& r) {
         // Both codes are legal, so the check reaches Y itself. The values y = (1, 0) come from
         // the loop below, and I1 names the failing component.
         r.INFO(10) = 3;
         r.IWORK(iw::ICNSTR) = 2;      // y1 = 1 > 0 holds
         r.IWORK(iw::ICNSTR + 1) = 2;  // y2 = 0 > 0 fails
       },
       {msgLine("DAEINT--  Y(I) AND IWORK(40+I) (I=I1) INCONSISTENT"), intLine(2)}},
      {"ID = 0 with INFO(11) = 1",
       [](Integration& r) {
         r.INFO(11) = 1;
         setIds(r, {1, 0});
       },
       kIdIllegal},
      {"ID = 4 with INFO(16) = 1 after constraints",
       [](Integration& r) {
         // The NEQ = 2 constraint codes come first, which moves ID two slots back. The zero codes
         // mean no constraint and are legal, leaving the 4 as the value under test.
         r.INFO(16) = 1;
         r.INFO(10) = 1;
         setIds(r, {0, 0}, iw::ICNSTR);     // constraint codes
         setIds(r, {4, -1}, iw::ICNSTR + 2);  // ID starts after them
       },
       kIdIllegal},
      {"second ID block not 0 or 1 with INFO(11) = 4",
       [](Integration& r) {
         // INFO(11) = 4 uses two ID blocks of NEQ entries each. The first is (1, -1); the second
         // is (0, 2), where the 2 is refused.
         r.INFO(11) = 4;
         setIds(r, {1, -1, 0, 2});
       },
       kIdIllegal},
      {"TOUT = T", [](Integration&) {},
       {msgLine("DAEINT--  TOUT (=R1) IS EQUAL TO T (=R2)"), realLine(0.0, 0.0)}, 0.0},
      {"NRT < 0", [](Integration& r) { r.nrt = -1; },
       {msgLine("DAEINT--  NRT (=I1) .LT. 0"), intLine(-1)}},
      {"HMAX = 0", [](Integration& r) { r.INFO(7) = 1; },
       {msgLine("DAEINT--  HMAX (=R1) .LT. 0.0"), realLine(0.0)}},
      {"RTOL < 0", [](Integration& r) { r.rtol[0] = -1e-6; },
       {msgLine("DAEINT--  SOME ELEMENT OF RTOL IS .LT. 0")}},
      {"ATOL < 0", [](Integration& r) { r.atol[0] = -1e-6; },
       {msgLine("DAEINT--  SOME ELEMENT OF ATOL IS .LT. 0")}},
      {"ATOL(1) reported before RTOL(2)",
       [](Integration& r) {
         // Both RTOL(2) and ATOL(1) are negative. The tolerances are scanned component by
         // component, RTOL(1), ATOL(1), RTOL(2), so ATOL(1) is met first.
         r.INFO(2) = 1;
         r.rtol[1] = -1.0;
         r.atol[0] = -1.0;
       },
       {msgLine("DAEINT--  SOME ELEMENT OF ATOL IS .LT. 0")}},
      {"all tolerances zero",
       [](Integration& r) {
         r.INFO(2) = 1;
         r.rtol = {0.0, 0.0};
         r.atol = {0.0, 0.0};
       },
       {msgLine("DAEINT--  ALL ELEMENTS OF RTOL AND ATOL ARE ZERO")}},
      {"a zero weight",
       [](Integration& r) {
         // The first component keeps positive tolerances, so the "all zero" check passes. The
         // weight RTOL*|y| + ATOL of the second is then 0, which could not serve as a divisor in
         // the error norm.
         r.INFO(2) = 1;
         r.rtol = {1e-6, 0.0};
         r.atol = {1e-6, 0.0};
       },
       {msgLine("DAEINT--  SOME ELEMENT OF WT IS .LE. 0.0")}},
      {"TOUT too close to T",
       [](Integration& r) { r.t = 1e10; },
       {msgLine("DAEINT-- TOUT (=R1) TOO CLOSE TO T (=R2) TO START INTEGRATION"),
        realLine(1e10 + 1e-6, 1e10)},
       1e10 + 1e-6},
      {"H0 against the direction",
       [](Integration& r) {
         // H0 gives the direction of integration. A negative step from T = 0 puts TOUT = 1 behind
         // T, hence the same message as for a TOUT on the wrong side.
         r.INFO(8) = 1;
         r.RWORK(rw::H) = -0.1;
       },
       {msgLine("DAEINT--  TOUT (=R1) BEHIND T (=R2)"), realLine(1.0, 0.0)}},
      {"H0 = 0", [](Integration& r) { r.INFO(8) = 1; },
       {msgLine("DAEINT--  INFO(8)=1 AND H0=0.0")}},
      {"TSTOP behind T",
       [](Integration& r) {
         r.INFO(4) = 1;
         r.RWORK(rw::TSTOP) = -1.0;
       },
       {msgLine("DAEINT--  INFO(4)=1 AND TSTOP (=R1) BEHIND T (=R2)"), realLine(-1.0, 0.0)}},
      {"TSTOP behind TOUT",
       [](Integration& r) {
         // TSTOP = 0.5 lies ahead of T = 0, so it passes the check of the previous row, but it
         // comes before TOUT = 1.
         r.INFO(4) = 1;
         r.RWORK(rw::TSTOP) = 0.5;
       },
       {msgLine("DAEINT--  INFO(4) = 1 AND TSTOP (=R1) BEHIND TOUT (=R2)"),
        realLine(0.5, 1.0)}},
      {"continuation with the last TOUT",
       [](Integration& r) { ASSERT_EQ(r.call(forced, 1.0), 3); },
       {msgLine("DAEINT--  TOUT (=R1) IS EQUAL TO T (=R2)"), realLine(1.0, 1.0)}},
      {"continuation with TOUT behind T",
       [](Integration& r) { ASSERT_EQ(r.call(forced, 1.0), 3); },
       {msgLine("DAEINT--  TOUT (=R1) BEHIND T (=R2)"), realLine(0.5, 1.0)}, 0.5},
      {"Krylov method", [](Integration& r) { r.INFO(12) = 1; }, extension(12, 1)},
      {"automatic-differentiation matrix", [](Integration& r) { r.INFO(5) = 3; },
       extension(5, 3)},
      {"caller-sized matrix", [](Integration& r) { r.INFO(6) = 2; }, extension(6, 2)},
      {"index-two initial values",
       [](Integration& r) {
         // Legal IDs make sure the refusal is about the extension and not about the ID entries.
         r.INFO(11) = 3;
         setIds(r, {1, -1});
       },
       extension(11, 3)},
      {"sensitivities", [](Integration& r) { r.INFO(19) = 1; }, extension(19, 1)},
      {"special split", [](Integration& r) { r.INFO(24) = -1; }, extension(24, -1)},
      {"several processors", [](Integration& r) { r.INFO(27) = 2; }, extension(27, 2)},
      {"trailing components", [](Integration& r) { r.INFO(28) = 1; }, extension(28, 1)},
  };
  for (const Case& c : cases) {
    Integration run(c.neq > 0 ? c.neq : 2, c.nrt > 0 ? c.nrt : 0, c.lrw, c.liw);
    // The start is consistent for the forced problem: y = (1, 0) gives y1' = -1, and y2 = sin t
    // gives y2' = cos 0 = 1.
    run.y.assign(run.y.size(), 0.0);
    run.y[0] = 1.0;
    run.yp[0] = -1.0;
    if (run.yp.size() > 1) run.yp[1] = 1.0;
    run.nrt = c.nrt;
    run.neq = c.neq;
    // setup has to run after the assignments above, since the "NEQ = 0" and "NRT < 0" rows
    // overwrite run.neq and run.nrt. A failing ASSERT inside a setup leaves only that lambda, and
    // the loop carries on.
    c.setup(run);
    // The snapshot is taken after setup because some setups move T or complete a first integration
    // to T = 1. The rejected call must preserve that state.
    const double t_before = run.t;
    const std::vector<double> y_before = run.y;
    const Lines lines = captureLines([&] { run.call(forced, c.tout); });
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(run.idid, -33) << c.name;
    EXPECT_EQ(run.INFO(info::CALL), -1) << c.name;
    EXPECT_EQ(run.t, t_before) << c.name;
    EXPECT_EQ(run.y, y_before) << c.name;
  }
}

// A successful call with the estimation options, after which the values the integrator stored in
// IWORK, RWORK and INFO are read back. The array lengths are the exact minimum; one less of either
// is refused in the table above.
TEST(InputChecks, StoredSettingsAndDefaults) {
  // The estimation's options: lengths, matrix kind, NY, and the defaults of
  // the initial-value controls.
  Integration run(7, 1, 175, 54);
  run.INFO(info::TOL_VECTORS) = 1;
  run.INFO(info::USE_H0) = 1;
  run.INFO(info::INITIAL_VALUES) = 1;
  // With INFO(8) = 1 a zero H0 would be rejected, so a step has to be given.
  run.RWORK(rw::H) = 0.01;
  // The six differential components get 2 and the algebraic y7 gets -1.
  setIds(run, {2, 2, 2, 2, 2, 2, -1});
  // Seven decoupled equations: y_i' = -y_i (i < 7), y7 = y1.
  auto res = [](double, double* y, double* yp, double, double* d, int&, double*, int*, void*) {
    for (int i = 0; i < 6; ++i) d[i] = yp[i] + y[i];
    d[6] = y[6] - y[0];
  };
  // All ones satisfies y7 = y1. The derivatives are not set here; INFO(11) = 1 has them computed.
  run.y.assign(7, 1.0);
  // y7 follows exp(-t) and reaches 0.5 only at t = ln 2, about 0.69. The call to 0.1 therefore
  // ends with IDID = 3, and the root function only contributes its share of the work array.
  auto rt = [](int, double, double* y, double*, int, double* r, double*, int*, void*) {
    r[0] = y[6] - 0.5;
  };
  // Zero is accepted for INFO(27) and replaced by 1, which is checked after the call.
  run.INFO(27) = 0;
  ASSERT_EQ(run.call(res, 0.1, rt), 3);
  EXPECT_EQ(run.IWORK(iw::LENRW), 175);
  EXPECT_EQ(run.IWORK(iw::LENIW), 54);
  EXPECT_EQ(run.IWORK(iw::MATKIND), 2);
  EXPECT_EQ(run.IWORK(iw::NSTATE), 7);
  EXPECT_EQ(run.IWORK(iw::MAXORD), 5);
  EXPECT_EQ(run.IWORK(iw::LENPD), 49);
  // ID fills IWORK(41) to IWORK(47), so the pivots start at 48 and their seven entries end at
  // LENIW = 54.
  EXPECT_EQ(run.IWORK(iw::LOCIWP), 48);
  EXPECT_EQ(run.IWORK(iw::MXNIT), 5);
  EXPECT_EQ(run.IWORK(iw::MXNJ), 6);
  EXPECT_EQ(run.IWORK(iw::MXNH), 5);
  EXPECT_EQ(run.IWORK(iw::LSOFF), 0);
  EXPECT_EQ(run.RWORK(rw::EPINIT), 0.01);
  // About 3.7e-11, the unit roundoff raised to the power 0.6667.
  EXPECT_EQ(run.RWORK(rw::STPTOL), std::pow(D1MACH(4), 0.6667));
  EXPECT_EQ(run.RWORK(rw::EPCON), 0.33);
  EXPECT_EQ(run.RWORK(rw::SENSDQ), 0.001);
  EXPECT_EQ(run.RWORK(rw::UROUND), std::ldexp(1.0, -52));
  EXPECT_EQ(run.INFO(27), 1);
  // INFO(1) = 1 marks the next call as a continuation.
  EXPECT_EQ(run.INFO(info::CALL), 1);
  EXPECT_NEAR(run.y[6], std::exp(-0.1), 1e-5);
}

}  // namespace
}  // namespace vrfb::dae::testing
