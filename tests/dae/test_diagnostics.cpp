/*
 * Checks, character for character, what the message writer and its number formatters produce,
 * where the output goes, and the stored settings that steer it. Expected text is built by
 * messageLine plus literal value lines and compared with output captured around each XERRWD call.
 * The print flag and the message unit persist from one call to the next, so the tests share them.
 * A test that changes one puts back flag 1 or unit 6 before it ends, because the tests that read
 * these settings first expect exactly those values.
 */
#include "dae/diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "io/console_sink.h"
#include "support/capture.h"

namespace {

using vrfb::D1MACH;
using vrfb::IXSAV;
using vrfb::XERRWD;
using vrfb::XSETF;
using vrfb::XSETUN;
using vrfb::ixsav::MESSAGE_UNIT;
using vrfb::ixsav::PRINT_FLAG;
using vrfb::test::captureStdout;

// The text may hold at most 80 characters: the subtraction is unsigned, so a longer one would wrap
// to a huge count and make the string constructor throw.
std::string pad80(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

// The message line: a blank, the text padded to 80 characters, a line end.
std::string messageLine(const std::string& text) {
  // Parentheses select the count-and-character constructor. The finished line has 1 + 80 + 1 = 82
  // characters.
  std::string line(1, ' ');
  line += pad80(text);
  line += '\n';
  return line;
}

TEST(Diagnostics, MessageLayouts) {
  struct Case {
    const char* name;
    // The counts ni and nr decide how many values are printed. Values beyond the count are mostly
    // nonzero, such as 11 and 12 under "no values", so one printed by mistake would show up.
    int ni, i1, i2, nr;
    double r1, r2;
    std::string valueLines;
  };
  const Case cases[] = {
      {"no values", 0, 11, 12, 0, 1.0, 2.0, ""},
      {"one integer", 1, -5, 99, 0, 1.0, 2.0, "      In above message,  I1 =        -5\n"},
      {"two integers", 2, 3, 1000000000, 0, 1.0, 2.0,
       "      In above message,  I1 =         3   I2 =1000000000\n"},
      {"one real", 0, 0, 0, 1, 0.0, 9.0, "      In above message,  R1 =  0.0000000000000D+00\n"},
      {"two reals", 0, 0, 0, 2, 1.5, -2.5e-7,
       "      In above,  R1 =  0.1500000000000D+01   R2 = -0.2500000000000D-06\n"},
      {"one of each", 1, 7, 0, 1, -1.0e300, 0.0,
       "      In above message,  I1 =         7\n"
       "      In above message,  R1 = -0.1000000000000+301\n"},
      {"two of each", 2, -1000000000, 2147483647, 2, 1.0e-200, 123.456,
       "      In above message,  I1 =**********   I2 =2147483647\n"
       "      In above,  R1 =  0.1000000000000-199   R2 =  0.1234560000000D+03\n"},
  };
  const std::string text = "Something went wrong at T (=R1)";
  for (const Case& c : cases) {
    // The length passed, 31, is that of the text without its padding, so everything after it in
    // the argument is blank.
    const std::string out = captureStdout(
        [&] { XERRWD(pad80(text), 31, 4, 0, c.ni, c.i1, c.i2, c.nr, c.r1, c.r2); });
    EXPECT_EQ(out, messageLine(text) + c.valueLines) << c.name;
  }
}

TEST(Diagnostics, MessageTextIsPaddedOrCutTo80) {
  const std::string longText(100, 'x');
  EXPECT_EQ(captureStdout([&] { XERRWD(longText, 100, 1, 1, 0, 0, 0, 0, 0.0, 0.0); }),
            messageLine(std::string(80, 'x')));
  EXPECT_EQ(captureStdout([] { XERRWD("short", 5, 1, 1, 0, 0, 0, 0, 0.0, 0.0); }),
            messageLine("short"));
}

TEST(Diagnostics, IntegerField) {
  struct Case {
    int value;
    const char* text;
  };
  // The field is 10 wide and the sign counts: -999999999 just fits, while -1000000000 needs 11
  // characters and turns into asterisks.
  for (Case c : {Case{0, "         0"}, Case{-5, "        -5"}, Case{999999999, " 999999999"},
                 Case{-999999999, "-999999999"}, Case{-1000000000, "**********"},
                 Case{std::numeric_limits<int>::min(), "**********"}}) {
    EXPECT_EQ(vrfb::diag::formatInteger10(c.value), c.text) << c.value;
  }
}

TEST(Diagnostics, RealField) {
  struct Case {
    double value;
    const char* text;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The mantissa lies below 1, so the exponent is one higher than in the usual notation: 1.0e99 is
  // 0.1 times 10 to the 100. A three-digit exponent takes the place of the letter D, which keeps
  // the width at 21. Hence 1.0e-100, with exponent -99, still shows the D and 1.0e-101 does not.
  const Case cases[] = {
      {1.5, "  0.1500000000000D+01"},
      {-1.5, " -0.1500000000000D+01"},
      {0.0, "  0.0000000000000D+00"},
      {1.0 / 3.0, "  0.3333333333333D+00"},
      {2.0 / 3.0, "  0.6666666666667D+00"},
      {0.99999999999999, "  0.1000000000000D+01"},  // rounding carries into the exponent
      {0.1, "  0.1000000000000D+00"},
      {1.0e99, "  0.1000000000000+100"},
      {9.9e98, "  0.9900000000000D+99"},
      {1.0e-99, "  0.1000000000000D-98"},
      {1.0e-100, "  0.1000000000000D-99"},
      {1.0e-101, "  0.1000000000000-100"},
      {-1.7976931348623157e308, " -0.1797693134862+309"},
      {4.9406564584124654e-324, "  0.4940656458412-323"},
      {std::nan(""), "                  NaN"},
      {inf, "             Infinity"},
      {-inf, "            -Infinity"},
  };
  for (const Case& c : cases) EXPECT_EQ(vrfb::diag::formatReal21(c.value), c.text) << c.value;
}

TEST(Diagnostics, PrintFlag) {
  // With false as the last argument the call only reads; the 0 passed here is not stored.
  EXPECT_EQ(IXSAV(PRINT_FLAG, 0, false), 1);
  XSETF(0);
  EXPECT_EQ(captureStdout([] { XERRWD("hidden", 6, 1, 1, 2, 1, 2, 2, 1.0, 2.0); }), "");
  XSETF(7);  // not a flag value: ignored
  EXPECT_EQ(IXSAV(PRINT_FLAG, 0, false), 0);
  // Printing is switched on again here, for the check below and for later tests.
  XSETF(1);
  EXPECT_EQ(captureStdout([] { XERRWD("shown", 5, 1, 1, 0, 0, 0, 0, 0.0, 0.0); }),
            messageLine("shown"));
}

TEST(Diagnostics, SettingsReturnTheValueBeforeReplacement) {
  // An unchosen unit reads as the default, standard output.
  EXPECT_EQ(IXSAV(MESSAGE_UNIT, 0, false), 6);
  EXPECT_EQ(IXSAV(MESSAGE_UNIT, 9, true), 6);
  EXPECT_EQ(IXSAV(MESSAGE_UNIT, 6, true), 9);
  EXPECT_EQ(IXSAV(PRINT_FLAG, 0, true), 1);
  EXPECT_EQ(IXSAV(PRINT_FLAG, 1, true), 0);
  EXPECT_EQ(IXSAV(PRINT_FLAG, 0, false), 1);

  // Neither 0 nor a negative unit is accepted through XSETUN, so the unit stays 6.
  XSETUN(0);
  XSETUN(-3);
  EXPECT_EQ(IXSAV(MESSAGE_UNIT, 0, false), 6);
  XSETUN(8);
  EXPECT_EQ(IXSAV(MESSAGE_UNIT, 0, false), 8);
  // Any unit other than 0 writes to standard output.
  EXPECT_EQ(captureStdout([] { XERRWD("unit 8", 6, 1, 0, 0, 0, 0, 0, 0.0, 0.0); }),
            messageLine("unit 8"));
  XSETUN(6);
}

TEST(Diagnostics, UnitZeroIsStandardError) {
  // Unit 0 is stored through IXSAV directly, since XSETUN leaves the setting unchanged when given
  // 0.
  IXSAV(MESSAGE_UNIT, 0, true);
  testing::internal::CaptureStderr();
  const std::string out = captureStdout([] { XERRWD("to stderr", 9, 1, 0, 1, 42, 0, 0, 0.0, 0.0); });
  std::fflush(stderr);
  const std::string err = testing::internal::GetCapturedStderr();
  // Restored ahead of the checks, so later tests find unit 6 whatever the outcome here.
  IXSAV(MESSAGE_UNIT, 6, true);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, messageLine("to stderr") + "      In above message,  I1 =        42\n");
}

// A sink selected for the thread takes the whole message, value lines
// included, whatever the unit; standard output and standard error get
// nothing. Threads reporting at the same time each find exactly their own
// messages, in order, in their own sinks.
TEST(Diagnostics, MessagesGoToTheSinkOfTheCallingThread) {
  // Both units are tried because without a sink they lead to different streams, 6 to standard
  // output and 0 to standard error.
  for (int unit : {6, 0}) {
    SCOPED_TRACE("unit " + std::to_string(unit));
    IXSAV(MESSAGE_UNIT, unit, true);
    vrfb::io::TextSink sink;
    testing::internal::CaptureStderr();
    const std::string out = captureStdout([&] {
      // The scope lives only inside the lambda, while the sink is declared outside it and can
      // still be read afterwards.
      vrfb::io::ScopedConsoleSink scope(sink);
      XERRWD("captured", 8, 1, 0, 2, 3, -4, 1, 0.5, 0.0);
    });
    std::fflush(stderr);
    // Fetching the text also ends the capture, which the next pass needs before it can start its
    // own.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_EQ(sink.text(), messageLine("captured") +
                               "      In above message,  I1 =         3   I2 =        -4\n"
                               "      In above message,  R1 =  0.5000000000000D+00\n");
  }
  IXSAV(MESSAGE_UNIT, 6, true);

  constexpr int kThreads = 4, kMessages = 50;
  // Sized once before any thread starts; growing it later would move the sinks while threads refer
  // to them.
  std::vector<vrfb::io::TextSink> sinks(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop goes on changing t while the
    // threads run.
    threads.emplace_back([&sinks, t] {
      vrfb::io::ScopedConsoleSink scope(sinks[static_cast<std::size_t>(t)]);
      // I1 carries the thread and I2 the message number, so a line in the wrong sink or out of
      // order makes the comparison fail.
      for (int m = 0; m < kMessages; ++m) XERRWD("thread", 6, 1, 0, 2, t, m, 0, 0.0, 0.0);
    });
  }
  // All threads must have finished before their sinks are read below.
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    std::string expected;
    for (int m = 0; m < kMessages; ++m) {
      expected += messageLine("thread") + "      In above message,  I1 =" +
                  vrfb::diag::formatInteger10(t) + "   I2 =" + vrfb::diag::formatInteger10(m) +
                  "\n";
    }
    EXPECT_EQ(sinks[static_cast<std::size_t>(t)].text(), expected) << t;
  }
}

TEST(Diagnostics, UnitRoundoffForEveryArgument) {
  // The result, 2 to the power -52 or about 2.2e-16, is the gap between 1.0 and the next double.
  // It is a power of two and therefore exact, so plain equality is enough.
  for (int i : {-1, 0, 1, 2, 3, 4, 5, 100}) EXPECT_EQ(D1MACH(i), std::ldexp(1.0, -52)) << i;
}

}  // namespace
