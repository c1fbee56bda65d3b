/*
 * Holds the wording of the integrator's messages and sends it out with the values that belong to
 * it. Input errors are rows of a table indexed by the enumerator, while error returns are written
 * out case by case in a switch on IDID. Both paths end in write, which hands text, number, level
 * and value counts to XERRWD. The all-zero matrix line goes to the free-format writer instead and
 * has no number or level.
 */
#include "dae/reports.h"

#include <cassert>
#include <string_view>

#include "dae/diagnostics.h"
#include "dae/slots.h"
#include "io/free_format.h"

namespace vrfb::dae {

namespace {

// One line of output. The counts ni and nr tell XERRWD how many of the passed values belong to the
// line, so they have to be changed together with the I1, I2, R1 and R2 named in a text.
struct Message {
  int number;
  int level;
  int ni;  // integer values printed
  int nr;  // real values printed
  std::string_view text;
};

// The length is taken from the text itself, so an edited message needs no separate count. Values
// left at their default zero are not printed as long as ni and nr exclude them.
void write(const Message& m, int I1 = 0, int I2 = 0, double R1 = 0.0, double R2 = 0.0) {
  XERRWD(m.text, static_cast<int>(m.text.size()), m.number, m.level, m.ni, I1, I2, m.nr, R1,
         R2);
}

// Indexed by InputMsg.
constexpr Message kInput[] = {
    {1, 0, 1, 0, "DAEINT--  ELEMENT (=I1) OF INFO VECTOR IS NOT VALID"},
    {2, 0, 1, 0, "DAEINT--  NEQ (=I1) .LE. 0"},
    {3, 0, 1, 0, "DAEINT--  MAXORD (=I1) NOT IN RANGE"},
    {4, 0, 2, 0, "DAEINT--  RWORK LENGTH NEEDED, LENRW (=I1), EXCEEDS LRW (=I2)"},
    {5, 0, 2, 0, "DAEINT--  IWORK LENGTH NEEDED, LENIW (=I1), EXCEEDS LIW (=I2)"},
    {6, 0, 0, 0, "DAEINT--  SOME ELEMENT OF RTOL IS .LT. 0"},
    {7, 0, 0, 0, "DAEINT--  SOME ELEMENT OF ATOL IS .LT. 0"},
    {8, 0, 0, 0, "DAEINT--  ALL ELEMENTS OF RTOL AND ATOL ARE ZERO"},
    {9, 0, 0, 2, "DAEINT--  INFO(4) = 1 AND TSTOP (=R1) BEHIND TOUT (=R2)"},
    {10, 0, 0, 1, "DAEINT--  HMAX (=R1) .LT. 0.0"},
    {11, 0, 0, 2, "DAEINT--  TOUT (=R1) BEHIND T (=R2)"},
    {12, 0, 0, 0, "DAEINT--  INFO(8)=1 AND H0=0.0"},
    {13, 0, 0, 0, "DAEINT--  SOME ELEMENT OF WT IS .LE. 0.0"},
    {14, 0, 0, 2, "DAEINT-- TOUT (=R1) TOO CLOSE TO T (=R2) TO START INTEGRATION"},
    {15, 0, 0, 2, "DAEINT--  INFO(4)=1 AND TSTOP (=R1) BEHIND T (=R2)"},
    {17, 0, 1, 0, "DAEINT--  ML (=I1) ILLEGAL. EITHER .LT. 0 OR .GT. NEQ"},
    {18, 0, 1, 0, "DAEINT--  MU (=I1) ILLEGAL. EITHER .LT. 0 OR .GT. NEQ"},
    {19, 0, 0, 2, "DAEINT--  TOUT (=R1) IS EQUAL TO T (=R2)"},
    {20, 0, 1, 0, "DAEINT--  MAXL (=I1) ILLEGAL. EITHER .LT. 1 OR .GT. NEQ"},
    {21, 0, 1, 0, "DAEINT--  KMP (=I1) ILLEGAL. EITHER .LT. 1 OR .GT. MAXL"},
    {22, 0, 1, 0, "DAEINT--  NRMAX (=I1) ILLEGAL. .LT. 0"},
    {23, 0, 0, 1, "DAEINT--  EPLI (=R1) ILLEGAL. EITHER .LE. 0.D0 OR .GE. 1.D0"},
    {24, 0, 0, 0, "DAEINT--  ILLEGAL IWORK VALUE FOR INFO(11 or 16) .NE. 0"},
    {25, 0, 0, 0, "DAEINT--  ONE OF THE INPUTS FOR INFO(17) = 1 IS ILLEGAL"},
    {26, 0, 0, 0, "DAEINT--  ILLEGAL IWORK VALUE FOR INFO(10) .NE. 0"},
    {27, 0, 1, 0, "DAEINT--  Y(I) AND IWORK(40+I) (I=I1) INCONSISTENT"},
    {28, 0, 0, 0, "DAEINT-- NEQ MUST EQUAL #OF STATE VAR.*(#OF SENS.VAR.+1)"},
    {30, 0, 0, 0, "DAEINT-- When INFO(25)=0, INFO(20) SHOULD LESS THAN 5."},
    {30, 1, 1, 0, "DAEINT--  NRT (=I1) .LT. 0"},
    {31, 0, 0, 0, "DAEINT-- When INFO(27)>1, INFO(20) SHOULD BE 4."},
    {31, 1, 0, 0, "DAEINT--  ONE OR MORE COMPONENTS OF R HAS A ROOT"},
    {32, 0, 2, 0, "DAEINT--  INFO(I1) (=I2) SELECTS AN EXTENSION THAT IS NOT AVAILABLE"},
};
// The row position is the enumerator's value, not the message number: numbers 16 and 29 do not
// occur and 30 and 31 occur twice, so MlIllegal is index 15 but prints number 17. The assertion
// compares just the count of rows; two swapped rows would still compile and print the wrong text.
// An enumerator added after Extension has to replace it here.
static_assert(sizeof(kInput) / sizeof(kInput[0]) == static_cast<int>(InputMsg::Extension) + 1);

// Kept outside the table because that has exactly one row per enumerator; it continues the
// RootAtStart text under the same number 31.
constexpr Message kRootAtStart2 = {31, 1, 0, 0, "         TOO NEAR TO THE INITIAL POINT"};

// First line of most error reports: the time and the step size.
constexpr std::string_view kAtTH = "DAEINT--  AT T (=R1) AND STEPSIZE H (=R2) THE";

}  // namespace

// The caller passes values by position and the row decides which are used: RworkShort with I1 =
// 500 and I2 = 400 prints both integers and no reals, since its row has ni = 2 and nr = 0.
void reportInput(InputMsg m, int I1, int I2, double R1, double R2) {
  write(kInput[static_cast<int>(m)], I1, I2, R1, R2);
  if (m == InputMsg::RootAtStart) write(kRootAtStart2);
}

// Both reals travel with the second line, 686; the first is sent without values.
void reportInitialValuesFailed(double TCUR, double H0) {
  write({685, 0, 0, 0, kAtTH});
  write({686, 0, 0, 2, "DAEINT--  INITIAL (Y,YPRIME) COULD NOT BE COMPUTED"}, 0, 0, TCUR, H0);
}

// A report is one sentence or more split over several XERRWD calls, so the lines of a case must
// stay together and in order. The codes come from the idid constants, and the function only
// prints: it changes no state and returns to the caller for every code listed.
void reportError(int IDID, double TCUR, double H, double R) {
  switch (IDID) {
    case idid::TOO_MUCH_WORK:
      // The 500 is part of the fixed text, not a value passed in, so it does not follow a change
      // of the step limit.
      write({610, 0, 0, 1, "DAEINT--  AT CURRENT T (=R1)  500 STEPS"}, 0, 0, TCUR);
      write({611, 0, 0, 0, "DAEINT--  TAKEN ON THIS CALL BEFORE REACHING TOUT"});
      break;
    case idid::TOLERANCES_ENLARGED:
      write({620, 0, 0, 1, "DAEINT--  AT T (=R1) TOO MUCH ACCURACY REQUESTED"}, 0, 0, TCUR);
      write({621, 0, 0, 0, "DAEINT--  FOR PRECISION OF MACHINE. RTOL AND ATOL"});
      write({622, 0, 0, 1, "DAEINT--  WERE INCREASED BY A FACTOR R (=R1)"}, 0, 0, R);
      break;
    case idid::WEIGHT_NOT_POSITIVE:
      write({630, 0, 0, 1, "DAEINT--  AT T (=R1) SOME ELEMENT OF WT"}, 0, 0, TCUR);
      write({631, 0, 0, 0, "DAEINT--  HAS BECOME .LE. 0.0"});
      break;
    case idid::PRECONDITIONER_FAILED:
      write({655, 0, 0, 2, kAtTH}, 0, 0, TCUR, H);
      write({656, 0, 0, 0, "DAEINT--  PRECONDITIONER HAD REPEATED FAILURES."});
      break;
    case idid::ERROR_TEST_FAILED:
      write({640, 0, 0, 2, kAtTH}, 0, 0, TCUR, H);
      write({641, 0, 0, 0, "DAEINT--  ERROR TEST FAILED REPEATEDLY OR WITH ABS(H)=HMIN"});
      break;
    case idid::CORRECTOR_FAILED:
      write({650, 0, 0, 2, kAtTH}, 0, 0, TCUR, H);
      write({651, 0, 0, 0, "DAEINT--  NONLINEAR SOLVER FAILED TO CONVERGE"});
      write({652, 0, 0, 0, "DAEINT--  REPEATEDLY OR WITH ABS(H)=HMIN"});
      break;
    case idid::MATRIX_SINGULAR:
      write({660, 0, 0, 2, kAtTH}, 0, 0, TCUR, H);
      write({661, 0, 0, 0, "DAEINT--  ITERATION MATRIX IS SINGULAR."});
      break;
    case idid::CORRECTOR_AND_ERROR_TEST_FAILED:
      write({670, 0, 0, 2, kAtTH}, 0, 0, TCUR, H);
      write({671, 0, 0, 0, "DAEINT--  NONLINEAR SOLVER COULD NOT CONVERGE."});
      write({672, 0, 0, 0, "DAEINT--  ALSO, THE ERROR TEST FAILED REPEATEDLY."});
      break;
    case idid::RES_FAILED:
      write({675, 0, 0, 2, kAtTH}, 0, 0, TCUR, H);
      write({676, 0, 0, 0, "DAEINT--  NONLINEAR SYSTEM SOLVER COULD NOT CONVERGE"});
      write({677, 0, 0, 0, "DAEINT--  BECAUSE IRES WAS EQUAL TO MINUS ONE"});
      break;
    case idid::RES_STOPPED:
      // kAtTH is not used here because it ends in THE and needs a noun on the next line; the
      // following text starts a sentence of its own. The same holds for the PSOL report below.
      write({680, 0, 0, 2, "DAEINT--  AT T (=R1) AND STEPSIZE H (=R2)"}, 0, 0, TCUR, H);
      write({681, 0, 0, 0, "DAEINT--  IRES WAS EQUAL TO MINUS TWO"});
      break;
    case idid::INITIAL_VALUES_FAILED:
      // Shared with the separate entry so that the pair reads the same whether it stands alone or
      // precedes another report. H carries the initial step size here.
      reportInitialValuesFailed(TCUR, H);
      break;
    case idid::PSOL_FAILED:
      write({690, 0, 0, 2, "DAEINT--  AT T (=R1) AND STEPSIZE H (=R2)"}, 0, 0, TCUR, H);
      write({691, 0, 0, 0, "DAEINT--  IER WAS NEGATIVE FROM PSOL"});
      break;
    case idid::LINEAR_SOLVER_FAILED:
      write({695, 0, 0, 2, kAtTH}, 0, 0, TCUR, H);
      write({696, 0, 0, 0, "DAEINT--  LINEAR SYSTEM SOLVER COULD NOT CONVERGE."});
      break;
    // With assertions compiled out, an unlisted code prints nothing and returns normally, so a new
    // error code needs its own case above.
    default:
      // Every negative code the integrator can produce is listed above.
      assert(false && "no report for this IDID");
  }
}

// Only the middle line carries the code, and only the last has level 1; the three form one
// sentence and a closing statement.
void reportUnansweredError(int IDID) {
  write({201, 0, 0, 0, "DAEINT--  THE LAST STEP TERMINATED WITH A NEGATIVE"});
  write({202, 0, 1, 0, "DAEINT--  VALUE (=I1) OF IDID AND NO APPROPRIATE"}, IDID);
  write({203, 1, 0, 0, "DAEINT--  ACTION WAS TAKEN. RUN TERMINATED"});
}

void reportSecondStageWarning() {
  write({501, 0, 0, 0, "DAEINT-- Warning: Second stages of initialization failed."});
}

// factorDense calls this when DGEFA finds no non-zero element. It is a notice only: the failure
// itself reaches the integrator through IER.
void reportAllZeroMatrix() { io::writeLine({"All zero matrix"}); }

}  // namespace vrfb::dae
