// The integrator's messages: the illegal-input messages, the report of every
// error return, the three lines of a call made after an unanswered error,
// and the warnings. Every line goes through XERRWD with its fixed text,
// number, level and values; the texts are the contract that callers and
// their logs rely on, so they are kept exactly, spacing included.
#pragma once

namespace vrfb::dae {

// Illegal-input messages, named by what they reject. The comment gives the
// message number carried to XERRWD and the values printed with it.
enum class InputMsg {
  InfoElement,      // 1   I1 = index of the INFO element
  NeqNotPositive,   // 2   I1 = NEQ
  MaxordRange,      // 3   I1 = MAXORD
  RworkShort,       // 4   I1 = LENRW, I2 = LRW
  IworkShort,       // 5   I1 = LENIW, I2 = LIW
  RtolNegative,     // 6
  AtolNegative,     // 7
  TolerancesZero,   // 8
  TstopBehindTout,  // 9   R1 = TSTOP, R2 = TOUT
  HmaxNegative,     // 10  R1 = HMAX
  ToutBehindT,      // 11  R1 = TOUT, R2 = T
  H0Zero,           // 12
  WeightNotPositive,// 13
  ToutTooClose,     // 14  R1 = TOUT, R2 = T
  TstopBehindT,     // 15  R1 = TSTOP, R2 = TCUR
  MlIllegal,        // 17  I1 = ML
  MuIllegal,        // 18  I1 = MU
  ToutEqualsT,      // 19  R1 = TOUT, R2 = T
  MaxlIllegal,      // 20  I1 = MAXL
  KmpIllegal,       // 21  I1 = KMP
  NrmaxIllegal,     // 22  I1 = NRMAX
  EpliIllegal,      // 23  R1 = EPLI
  IdIllegal,        // 24
  IcControls,       // 25
  IcnstrIllegal,    // 26
  YInconsistent,    // 27  I1 = first violating index
  NeqNotMultiple,   // 28
  SensMethod5,      // 30  (INFO(25) = 0 with INFO(20) = 5)
  NrtNegative,      // 30  I1 = NRT
  SplitMethod,      // 31  (INFO(27) > 1 with INFO(20) = 3)
  RootAtStart,      // 31  two lines, no values
  Extension,        // 32  I1 = INFO element, I2 = its value
};

// Prints the message m with the values it carries (unused values ignored).
void reportInput(InputMsg m, int I1 = 0, int I2 = 0, double R1 = 0.0, double R2 = 0.0);

// Report of an error return with code IDID < 0 (not -33): TCUR and H are the
// time reached and the current step size; R is the tolerance factor printed
// for IDID = -2. For IDID = -12 the step size printed is H0, passed as H.
void reportError(int IDID, double TCUR, double H, double R = 0.0);

// The pair printed when the initial-value computation fails (before the
// report of a code other than -12): R1 = TCUR, R2 = H0.
void reportInitialValuesFailed(double TCUR, double H0);

// Lines 201 to 203: a call made with INFO(1) = -1; I1 = IDID as passed in.
void reportUnansweredError(int IDID);

// Warning 501 after a second initial-value pass that returned IDID = 5.
void reportSecondStageWarning();

// The console line " All zero matrix" (a free-format line, not a message
// of the integrator's writer) for an iteration matrix without a non-zero
// element, printed before its factorisation is used.
void reportAllZeroMatrix();

}  // namespace vrfb::dae
