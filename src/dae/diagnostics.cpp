#include "dae/diagnostics.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/console_sink.h"

namespace vrfb {

namespace {

constexpr int kUnitNotChosen = -1;
constexpr int kDefaultUnit = 6;
constexpr int kStandardErrorUnit = 0;
constexpr std::size_t kMessageWidth = 80;

// The writer's settings, the only process-wide state of the integrator.
std::atomic<int> messageUnit{kUnitNotChosen};
std::atomic<int> printFlag{1};

void rightAlign(std::string& out, const std::string& text, std::size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out += text;
}

}  // namespace

namespace diag {

std::string formatInteger10(int value) {
  std::string text = std::to_string(value);
  if (text.size() > 10) return std::string(10, '*');
  std::string out;
  rightAlign(out, text, 10);
  return out;
}

std::string formatReal21(double value) {
  std::string text;
  if (std::isnan(value)) {
    text = "NaN";
  } else if (std::isinf(value)) {
    text = value < 0.0 ? "-Infinity" : "Infinity";
  } else {
    // Thirteen significant digits, correctly rounded by the C library, as
    // d.dddddddddddde+XX; the field wants 0.ddddddddddddd with the exponent
    // one higher.
    int exponent = 0;
    char digits[14] = "0000000000000";
    if (value != 0.0) {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.12e", std::fabs(value));
      digits[0] = buf[0];
      for (int i = 0; i < 12; ++i) digits[i + 1] = buf[i + 2];
      exponent = std::atoi(buf + 15) + 1;
    }
    if (value < 0.0) text += '-';
    text += "0.";
    text += digits;
    const int magnitude = std::abs(exponent);
    char expText[16];
    if (magnitude > 99) {
      // No room for the letter: sign and three digits.
      std::snprintf(expText, sizeof expText, "%c%03d", exponent < 0 ? '-' : '+', magnitude);
    } else {
      std::snprintf(expText, sizeof expText, "D%c%02d", exponent < 0 ? '-' : '+', magnitude);
    }
    text += expText;
  }
  std::string out;
  rightAlign(out, text, 21);
  return out;
}

}  // namespace diag

void XERRWD(std::string_view MSG, int /*NMES*/, int /*NERR*/, int /*LEVEL*/, int NI, int I1,
            int I2, int NR, double R1, double R2) {
  const int unit = IXSAV(ixsav::MESSAGE_UNIT, 0, false);
  const int flag = IXSAV(ixsav::PRINT_FLAG, 0, false);
  if (flag == 0) return;

  std::string out = " ";
  std::string_view text = MSG.substr(0, std::min(MSG.size(), kMessageWidth));
  out += text;
  out.append(kMessageWidth - text.size(), ' ');
  out += '\n';

  // The value lines join the message line, so that the whole message goes out
  // in one write and stays together when several threads report.
  if (NI == 1 || NI == 2) {
    out += "      In above message,  I1 =";
    out += diag::formatInteger10(I1);
    if (NI == 2) {
      out += "   I2 =";
      out += diag::formatInteger10(I2);
    }
    out += '\n';
  }
  if (NR == 1) {
    out += "      In above message,  R1 =";
    out += diag::formatReal21(R1);
    out += '\n';
  } else if (NR == 2) {
    out += "      In above,  R1 =";
    out += diag::formatReal21(R1);
    out += "   R2 =";
    out += diag::formatReal21(R2);
    out += '\n';
  }

  // A sink the calling thread has chosen takes the message whatever the unit;
  // otherwise the unit decides between the two standard streams.
  if (unit != kStandardErrorUnit || io::selectedConsoleSink() != nullptr) {
    io::writeConsole(out);
  } else {
    std::fputs(out.c_str(), stderr);
  }
}

int IXSAV(int which, int value, bool set) {
  assert(which == ixsav::MESSAGE_UNIT || which == ixsav::PRINT_FLAG);
  if (which == ixsav::MESSAGE_UNIT) {
    // An unchosen unit becomes the default before it is reported.
    int expected = kUnitNotChosen;
    messageUnit.compare_exchange_strong(expected, kDefaultUnit);
    return set ? messageUnit.exchange(value) : messageUnit.load();
  }
  if (which == ixsav::PRINT_FLAG) return set ? printFlag.exchange(value) : printFlag.load();
  return 0;
}

void XSETF(int flag) {
  if (flag == 0 || flag == 1) IXSAV(ixsav::PRINT_FLAG, flag, true);
}

void XSETUN(int unit) {
  if (unit > 0) IXSAV(ixsav::MESSAGE_UNIT, unit, true);
}

double D1MACH(int /*i*/) {
  // Halve u until 1 + u rounds to 1. The sum goes through a volatile double
  // so that it is rounded to double precision before the comparison, never
  // compared in a wider register format; the last u that still changed the
  // sum is 2^-52.
  double u = 1.0;
  volatile double s;
  do {
    u = u * 0.5;
    s = 1.0 + u;
  } while (s != 1.0);
  return 2.0 * u;
}

}  // namespace vrfb
