// The integrator's message writer, its settings, and the unit roundoff.
//
// XERRWD writes one message and up to two integers and two reals that belong
// to it, as fixed-layout lines (every line ends with a line end):
//   message line:   " " + MSG padded with blanks (or cut) to 80 characters
//   NI = 1:         6 blanks, "In above message,  I1 =", I1 in 10 characters
//   NI = 2:         6 blanks, "In above message,  I1 =", I1 in 10, 3 blanks,
//                   "I2 =", I2 in 10
//   NR = 1:         6 blanks, "In above message,  R1 =", R1 in 21 characters
//   NR = 2:         6 blanks, "In above,  R1 =", R1 in 21, 3 blanks, "R2 =",
//                   R2 in 21
// Other NI / NR values write no value line. NMES, NERR and LEVEL are carried
// for the caller's bookkeeping and do not change what is written.
//
// Fields. An integer is right-aligned in 10 characters, or ten asterisks when
// it needs more. A real is right-aligned in 21 characters as an optional
// minus sign, "0.", 13 digits of the rounded decimal mantissa, then "D", the
// exponent sign and two digits: 1.5 -> "  0.1500000000000D+01". An exponent of
// magnitude above 99 is written as its sign and three digits without the
// letter: 1.5e150 -> "  0.1500000000000+151". Zero (either sign) is
// "0.0000000000000D+00"; NaN and infinities are written "NaN", "Infinity",
// "-Infinity", right-aligned.
//
// Where a message goes. Each message, value lines included, is handed on as
// one piece of text, so it stays whole:
//   - to the sink the calling thread has selected with io::ScopedConsoleSink
//     (io/console_sink.h), if any: a program that runs integrations side by
//     side collects each one's messages there and prints them in its own
//     order; the message unit is then not used;
//   - otherwise to the message unit: 0 = standard error; 6 (the default) or
//     any other number = standard output (io::writeConsole, C stdio
//     `stdout`, the stream every other console line goes to).
// Settings (process-wide, shared by every integration; atomics, so that
// integrations in several threads may read them safely):
//   message unit: initially "not chosen" (-1), which reads as the default
//     unit 6.
//   print flag: 1 = messages are written (initial), 0 = suppressed.
#pragma once

#include <string>
#include <string_view>

namespace vrfb {

void XERRWD(std::string_view MSG, int NMES, int NERR, int LEVEL, int NI, int I1, int I2, int NR,
            double R1, double R2);

// The two settings IXSAV reads and replaces, by their `which` number.
namespace ixsav {
inline constexpr int MESSAGE_UNIT = 1;  // where messages go (see above)
inline constexpr int PRINT_FLAG = 2;    // 1: messages are written, 0: suppressed
}  // namespace ixsav

// which = ixsav::MESSAGE_UNIT or ixsav::PRINT_FLAG (other values are a bug).
// Returns the current value of that setting (an unchosen unit reads as 6);
// if set is true, the setting is then replaced by value, and the value
// returned is the one before the replacement.
int IXSAV(int which, int value, bool set);

// Makes flag the print flag if it is 0 or 1; other values are ignored.
void XSETF(int flag);

// Makes unit the message unit if unit > 0; otherwise nothing changes.
void XSETUN(int unit);

// Unit roundoff of double precision, 2^-52, whatever i is.
double D1MACH(int i);

namespace diag {
// The field layouts of XERRWD, exposed for tests and for callers that build
// lines themselves.
std::string formatInteger10(int value);  // 10 characters
std::string formatReal21(double value);  // 21 characters
}  // namespace diag

}  // namespace vrfb
