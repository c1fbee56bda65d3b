// The vrfbfit program as a user runs it: a whole estimation on a small
// working folder, input that the program rejects, the reader's allowed
// layouts, the result file, and the --simulate table against an independent
// high-accuracy solution of the example.
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json_lite.h"
#include "scratch.h"

namespace vrfb::test {
namespace {

const fs::path kSmall = fs::path(VRFB_TEST_DATA) / "small";
const fs::path kBasic = fs::path(VRFB_EXAMPLES) / "basic";
const char* const kResult = "Estimated parameters.csv";
// The default run's word of doubt on these folders (estimation/least_squares_check.h).
std::string doubtNotice(const char* noiseUnits) {
  return std::string("vrfbfit: note: the least-squares minimum lies about ") + noiseUnits +
         " noise units below this result; --method least-squares fits it and reports the "
         "uncertainty\n";
}

// A real field of an output record (22 characters) as a number.
double realField(const std::string& field) { return std::strtod(field.c_str(), nullptr); }

// One row of the --simulate table.
struct SimRow {
  int stage = 0, index = 0;
  double time = 0, measured = 0;
  double y[7] = {};
};
struct Simulation {
  std::vector<SimRow> stage[3];  // [1] and [2]
  double objective = NAN;
};

Simulation parseSimulation(const std::string& out) {
  Simulation s;
  std::vector<std::string> all = lines(out);
  EXPECT_FALSE(all.empty());
  if (all.empty()) return s;
  EXPECT_EQ(all[0], "stage,index,time,measured_voltage,V2,V3,V4,V5,H_pos,H_neg,voltage");
  for (std::size_t k = 1; k < all.size(); ++k) {
    const std::string& line = all[k];
    if (line.rfind("objective,", 0) == 0) {
      EXPECT_EQ(k + 1, all.size()) << "the objective is the last line";
      s.objective = std::strtod(line.c_str() + 10, nullptr);
      continue;
    }
    SimRow r;
    int used = 0;
    const int n = std::sscanf(line.c_str(), "%d,%d,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf%n",
                              &r.stage, &r.index, &r.time, &r.measured, &r.y[0], &r.y[1],
                              &r.y[2], &r.y[3], &r.y[4], &r.y[5], &r.y[6], &used);
    EXPECT_EQ(n, 11) << line;
    EXPECT_EQ(static_cast<std::size_t>(used), line.size()) << line;
    EXPECT_TRUE(r.stage == 1 || r.stage == 2) << line;
    if (r.stage != 1 && r.stage != 2) continue;
    EXPECT_EQ(r.index, static_cast<int>(s.stage[r.stage].size()) + 1) << line;
    s.stage[r.stage].push_back(r);
  }
  return s;
}

// ---------------------------------------------------------------------------
// A whole estimation on the small folder: ten output times per stage (240 s
// and 200 s apart), measured voltages computed from the model at known
// coefficients without noise; both stages reach their cut-off voltage at the
// ninth output time. Run once for the tests that look at its output.

struct PlainRun {
  RunResult run;
  std::string result;
  double startObjective = NAN;
};

const PlainRun& plainRun() {
  static const PlainRun plain = [] {
    PlainRun p;
    ScratchFolder f;
    f.copyFrom(kSmall);
    const RunResult start = runProgram(f, "--simulate");
    p.startObjective = parseSimulation(start.out).objective;
    p.run = runProgram(f);
    p.result = f.read(kResult);
    return p;
  }();
  return plain;
}

TEST(EndToEnd, TranscriptFollowsTheOptimizerAndEndsWithTheReport) {
  const PlainRun& p = plainRun();
  ASSERT_EQ(p.run.status, 0) << p.run.err;
  EXPECT_EQ(p.run.err, doubtNotice("13"));
  const std::vector<std::string> out = lines(p.run.out);

  // Mode lines, each answered as the optimizer asked; nothing else (these
  // simulations do not fail, so no integrator line appears).
  const std::string modePrefix = " Mode : ";
  const std::string evaluationPrefix = " Objective Function ";
  std::size_t k = 0;
  int mode = 0;
  int evaluations = 0;
  double lastEvaluation = NAN;
  for (;;) {
    ASSERT_LT(k, out.size());
    ASSERT_EQ(out[k].size(), 20u) << out[k];
    ASSERT_EQ(out[k].substr(0, 8), modePrefix) << out[k];
    mode = std::atoi(out[k].c_str() + 8);
    ++k;
    if (mode == -1) {
      ASSERT_LT(k, out.size());
      EXPECT_EQ(out[k++], " Numerical gradient is supplied");
    }
    if (mode == -1 || mode == 1) {
      ASSERT_LT(k, out.size());
      ASSERT_EQ(out[k].size(), 20u + 22u) << out[k];
      ASSERT_EQ(out[k].substr(0, 20), evaluationPrefix) << out[k];
      lastEvaluation = realField(out[k].substr(20));
      ++evaluations;
      ++k;
      continue;
    }
    if (mode == 0 || mode == 8) break;
  }
  EXPECT_GT(evaluations, 2);

  // The final report: eleven lines, and nothing after it.
  const std::string blank = " " + std::string(24, ' ');
  ASSERT_EQ(out.size(), k + 11);
  EXPECT_EQ(out[k], blank);
  EXPECT_EQ(out[k + 1], " Optimal solution found: ");
  EXPECT_EQ(out[k + 2], blank);
  EXPECT_EQ(out[k + 3].substr(0, 21), " Objective Function: ");
  EXPECT_EQ(out[k + 4], blank);
  EXPECT_EQ(out[k + 5], " Optimized Variables: ");
  const char* labels[5] = {"V2+:", "V3+:", "V4+:", "V5+:", "protons:"};
  for (int j = 0; j < 5; ++j) {
    const std::string& line = out[k + 6 + j];
    ASSERT_GT(line.size(), 22u);
    EXPECT_EQ(line, " Diffusion coefficient of " + std::string(labels[j]) + " " +
                        line.substr(line.size() - 22));
  }
  // The final point is the last iterate the optimizer evaluated.
  const double final = realField(out[k + 3].substr(22));
  EXPECT_EQ(final, lastEvaluation);

  // The result file repeats the objective line, the heading and the five
  // coefficient lines.
  std::string expected = out[k + 3] + "\n" + out[k + 5] + "\n";
  for (int j = 0; j < 5; ++j) expected += out[k + 6 + j] + "\n";
  EXPECT_EQ(p.result, expected);
}

TEST(EndToEnd, NoiselessDataAreFittedFarBelowTheStartingObjective) {
  const PlainRun& p = plainRun();
  ASSERT_EQ(p.run.status, 0);
  const std::vector<std::string> out = lines(p.run.out);
  ASSERT_GE(out.size(), 11u);
  const double final = realField(out[out.size() - 8].substr(22));
  ASSERT_GT(p.startObjective, 0.1);
  EXPECT_LT(final, 1e-4 * p.startObjective) << "start " << p.startObjective;
}

TEST(EndToEnd, ReaderLayoutsGiveByteIdenticalOutput) {
  const PlainRun& p = plainRun();
  ScratchFolder f;
  f.copyFrom(kSmall);
  // The same values, written with D exponents, commas, tabs, Windows line
  // ends, and something after the values on a line.
  std::string voltage = "10 rows\r\n";
  const std::vector<std::string> rows = lines(f.read("Voltage data.txt"));
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::size_t gap = rows[i].find(' ');
    voltage += rows[i].substr(0, gap) + "D0,\t" + rows[i].substr(gap + 1) + "d+00  2400.0\r\n";
  }
  f.write("Voltage data.txt", voltage);
  f.write("bounds.txt",  // starting with a UTF-8 byte-order mark
          "\xEF\xBB\xBF" "5\tparameters\r\n18.4207,29.9336\r\n0.184207D2 29.9336\r\n18.4207\t2.99336E1\r\n"
          "18.4207 , 29.9336\r\n16.1181 25.3284 protons\r\n");
  f.write("guess.txt", "22.6204 x1\r\n2.58393D1\r\n23.5367,\r\n26.0216\t\r\n19.6247\r\nextra\r\n");
  f.write("daeinput.txt", "6 ND\r\n1 NA\r\n1.0D-6\r\n1.0d-6\r\n");
  f.write("Experimental conditions.txt",
          "0.05 A\r\n2.4D2\r\n200.0\r\n10\r\n10.5\r\n9.2\r\n0.15,ohm\r\n1.26\r\n");
  const RunResult r = runProgram(f);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, p.run.out);
  EXPECT_EQ(f.read(kResult), p.result);
}

// Files saved with old Mac line ends (a CR alone) read as with LF.
TEST(EndToEnd, LoneCarriageReturnsGiveByteIdenticalOutput) {
  const PlainRun& p = plainRun();
  ScratchFolder f;
  f.copyFrom(kSmall);
  for (const char* name : {"Voltage data.txt", "bounds.txt", "guess.txt", "daeinput.txt",
                           "Experimental conditions.txt"}) {
    std::string text = f.read(name);
    for (char& c : text) {
      if (c == '\n') c = '\r';
    }
    f.write(name, text);
  }
  const RunResult r = runProgram(f);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, p.run.err);
  EXPECT_EQ(r.out, p.run.out);
  EXPECT_EQ(f.read(kResult), p.result);
}

// A start outside the bounds is moved onto them: one notice per value moved,
// and then the run is exactly the run from the bounds themselves.
TEST(EndToEnd, StartOutsideTheBoundsRunsFromTheBound) {
  ScratchFolder onBounds, outside;
  onBounds.copyFrom(kSmall);
  outside.copyFrom(kSmall);
  onBounds.write("guess.txt", "29.9336\n18.4207\n23.5367\n26.0216\n19.6247\n");
  outside.write("guess.txt", "1e300\n-3\n23.5367\n26.0216\n19.6247\n");
  const RunResult expected = runProgram(onBounds);
  const RunResult r = runProgram(outside);
  ASSERT_EQ(expected.status, 0) << expected.err;
  EXPECT_EQ(expected.err, "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected.out);
  EXPECT_EQ(outside.read(kResult), onBounds.read(kResult));
  const std::string tail = "; the estimation starts from the bound\n";
  EXPECT_EQ(r.err,
            "vrfbfit: note: the starting value 1e+300 of x1 is above its upper bound 29.9336" +
                tail +
                "vrfbfit: note: the starting value -3 of x2 is below its lower bound 18.4207" +
                tail);
}

// A console that cannot be written (a full disk, a closed standard output)
// is reported with status 3, after the result file has been written in full.
TEST(EndToEnd, LostConsoleIsReportedAfterTheResult) {
  const PlainRun& p = plainRun();
  struct Case {
    const char* redirect;
    const char* reason;
  } cases[] = {{">/dev/full", "No space left on device"}, {">&-", "Bad file descriptor"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirect);
    ScratchFolder f;
    f.copyFrom(kSmall);
    f.write(kResult, " an earlier result\n");
    const fs::path err = f.root() / "stderr.txt";
    const std::string command = "cd '" + f.dir().string() + "' && '" VRFB_BINARY "' " +
                                c.redirect + " 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(raw != -1 && WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 3);
    EXPECT_EQ(readFile(err), doubtNotice("13") +
                                 "vrfbfit: cannot write the console transcript to "
                                 "standard output (" +
                                 c.reason + ")\n");
    EXPECT_EQ(f.read(kResult), p.result);
    EXPECT_EQ(fileNames(f.dir()).size(), 6u) << "no temporary file is left";
  }
}

// ---------------------------------------------------------------------------
// Input the program does not take: one line on standard error, a non-zero
// status, nothing on standard output, and an earlier result file untouched.

struct BadInput {
  const char* what;
  const char* file;     // file to replace (nullptr: none)
  const char* content;  // its new content; nullptr removes the file
  const char* args;
  int status;
  std::string message;  // the whole standard error
  bool folder = false;  // put a folder in the file's place instead
  const char* linkTo = nullptr;  // put a symbolic link to this path there instead
  bool fifo = false;             // put a FIFO (without a writer) there instead
  std::size_t padTo = 0;         // pad the content with blanks to this many bytes
};

const std::string kVoltageLimit =
    "each measured voltage must lie between -10 and 10 V (voltages are in volts, and a decimal "
    "comma splits a number in two: write 1.30170, not 1,30170)\n";

const char* const kSimulateTakesNone =
    "vrfbfit: the option --simulate runs one simulation and takes none of --method, "
    "--uncertainty, --multistart, --jacobian and --report\n";

const BadInput kBadInputs[] = {
    {"missing guess", "guess.txt", nullptr, "", 1,
     "vrfbfit: \"guess.txt\": cannot open the file (No such file or directory)\n"},
    {"too many rows", "Voltage data.txt", "201\n", "", 1,
     "vrfbfit: \"Voltage data.txt\", line 1: the row count is 201; allowed are 3 to 200 rows\n"},
    {"too few rows", "Voltage data.txt", "2\n1 1\n1 1\n", "", 1,
     "vrfbfit: \"Voltage data.txt\", line 1: the row count is 2; allowed are 3 to 200 rows\n"},
    {"short voltage data", "Voltage data.txt", "4\n1 1\n1 1\n1 1\n", "", 1,
     "vrfbfit: \"Voltage data.txt\", line 5: expected a real number, found the end of the "
     "file\n"},
    {"unreadable voltage", "Voltage data.txt", "3\n1 1\n1 abc\n1 1\n", "", 1,
     "vrfbfit: \"Voltage data.txt\", line 3: expected a real number, found \"abc\"\n"},
    {"four parameters", "bounds.txt", "4\n1 2\n1 2\n1 2\n1 2\n", "", 1,
     "vrfbfit: \"bounds.txt\", line 1: the parameter count is 4; it must be 5 (V2+, V3+, V4+, "
     "V5+, protons)\n"},
    {"crossed bounds", "bounds.txt", "5\n1 2\n1 2\n30 20\n1 2\n1 2\n", "", 1,
     "vrfbfit: \"bounds.txt\", line 4: the lower bound 30 of x3 is not below its upper bound "
     "20; each lower bound must be smaller than its upper bound\n"},
    {"equal bounds", "bounds.txt", "5\n1 2\n1 2\n1 2\n1 2\n2.5 2.5\n", "", 1,
     "vrfbfit: \"bounds.txt\", line 6: the lower bound 2.5 of x5 is not below its upper bound "
     "2.5; each lower bound must be smaller than its upper bound\n"},
    {"ND not 6", "daeinput.txt", "5\n1\n1e-6\n1e-6\n", "", 1,
     "vrfbfit: \"daeinput.txt\", line 1: ND is 5; the cell model has exactly 6 differential "
     "components (ND must be 6)\n"},
    {"NA not 1", "daeinput.txt", "6\n2\n1e-6\n1e-6\n", "", 1,
     "vrfbfit: \"daeinput.txt\", line 2: NA is 2; the cell model has exactly 1 algebraic "
     "component (NA must be 1)\n"},
    {"NOUT above N", "Experimental conditions.txt", "0.05\n240\n200\n11\n10.5\n9.2\n0.15\n1.26\n",
     "", 1,
     "vrfbfit: \"Experimental conditions.txt\", line 4: NOUT is 11; allowed are 0 to 10 (the "
     "number of rows of the measured voltages)\n"},
    {"NOUT negative", "Experimental conditions.txt",
     "0.05\n240\n200\n-1\n10.5\n9.2\n0.15\n1.26\n", "", 1,
     "vrfbfit: \"Experimental conditions.txt\", line 4: NOUT is -1; allowed are 0 to 10 (the "
     "number of rows of the measured voltages)\n"},
    {"seven conditions", "Experimental conditions.txt", "0.05\n240\n200\n10\n10.5\n9.2\n0.15\n",
     "", 1,
     "vrfbfit: \"Experimental conditions.txt\", line 8: expected a real number, found the end "
     "of the file\n"},
    {"NOUT not an integer", "Experimental conditions.txt",
     "0.05\n240\n200\n10.5\n10.5\n9.2\n0.15\n1.26\n", "", 1,
     "vrfbfit: \"Experimental conditions.txt\", line 4: expected an integer, found \"10.5\"\n"},
    // Values that would make every simulation or the objective meaningless.
    {"NaN voltage", "Voltage data.txt", "10\n1 1\n1 nan\n", "", 1,
     "vrfbfit: \"Voltage data.txt\", line 3: the stage-two voltage of row 2 is nan; each "
     "measured voltage must be a finite number\n"},
    {"infinite bound", "bounds.txt", "5\n1 2\n1 inf\n1 2\n1 2\n1 2\n", "", 1,
     "vrfbfit: \"bounds.txt\", line 3: the upper bound of x2 is inf; each bound must be a "
     "finite number\n"},
    {"NaN guess", "guess.txt", "22\n25\nNaN\n26\n19\n", "", 1,
     "vrfbfit: \"guess.txt\", line 3: the starting value of x3 is nan; each starting value "
     "must be a finite number\n"},
    {"NaN tolerance", "daeinput.txt", "6\n1\nnan\n1e-6\n", "", 1,
     "vrfbfit: \"daeinput.txt\", line 3: the relative tolerance is nan; it must be a finite "
     "number\n"},
    {"negative current", "Experimental conditions.txt",
     "-0.05\n240\n200\n10\n10.5\n9.2\n0.15\n1.26\n", "", 1,
     "vrfbfit: \"Experimental conditions.txt\", line 1: the current I is -0.05; it must be a "
     "positive finite number (its magnitude: stage one charges and stage two discharges with "
     "it)\n"},
    {"a folder for a file", "Voltage data.txt", "", "", 1,
     "vrfbfit: \"Voltage data.txt\": cannot read the file (Is a directory)\n", true},
    {"bad input with --simulate", "guess.txt", "abc\n", "--simulate", 1,
     "vrfbfit: \"guess.txt\", line 1: expected a real number, found \"abc\"\n"},
    // Finite values that would overflow the objective or the difference step.
    {"a voltage beyond any cell", "Voltage data.txt", "3\n1.3 1.4\n1e300 1e300\n1.3 1.4\n", "", 1,
     ("vrfbfit: \"Voltage data.txt\", line 3: the stage-one voltage of row 2 is 1e+300; " +
      kVoltageLimit)},
    {"decimal commas", "Voltage data.txt", "3\n1,30170 1,40829\n1,31025 1,40272\n0 0\n", "", 1,
     ("vrfbfit: \"Voltage data.txt\", line 2: the stage-two voltage of row 1 is 30170; " +
      kVoltageLimit)},
    {"a negative voltage beyond any cell", "Voltage data.txt", "3\n1.3 1.4\n1.3 1.4\n1.3 -10.5\n",
     "", 1,
     ("vrfbfit: \"Voltage data.txt\", line 4: the stage-two voltage of row 3 is -10.5; " +
      kVoltageLimit)},
    {"a bound range beyond the largest double", "bounds.txt",
     "5\n18 29\n-1.7e308 1.7e308\n18 29\n18 29\n16 25\n", "", 1,
     "vrfbfit: \"bounds.txt\", line 3: the range of x2 from -1.7e+308 to 1.7e+308 is inf; the "
     "upper minus the lower bound must be a finite number whose ten-thousandth (the gradient's "
     "difference step) is above 0\n"},
    {"a bound range without a difference step", "bounds.txt",
     "5\n18 29\n18 29\n18 29\n18 29\n0 5e-324\n", "", 1,
     "vrfbfit: \"bounds.txt\", line 6: the range of x5 from 0 to 5e-324 is 5e-324; the upper "
     "minus the lower bound must be a finite number whose ten-thousandth (the gradient's "
     "difference step) is above 0\n"},
    // Old Mac text: a lone CR ends a line, so the line numbers are right.
    {"lone CR line ends", "Voltage data.txt", "3\r1 1\r1 abc\r1 1\r", "", 1,
     "vrfbfit: \"Voltage data.txt\", line 3: expected a real number, found \"abc\"\n"},
    // Not regular files, and a file beyond the size limit: refused unread.
    {"a link to a device", "Voltage data.txt", "", "", 1,
     "vrfbfit: \"Voltage data.txt\": cannot read the file (a character device, not a regular "
     "file)\n",
     false, "/dev/zero"},
    {"a FIFO", "guess.txt", "", "", 1,
     "vrfbfit: \"guess.txt\": cannot read the file (a FIFO, not a regular file)\n", false,
     nullptr, true},
    {"a file beyond the limit", "daeinput.txt", "6\n1\n1e-6\n1e-6\n", "", 1,
     "vrfbfit: \"daeinput.txt\": cannot read the file (larger than 1048576 bytes, 1 MiB, the "
     "most an input file may hold)\n",
     false, nullptr, false, (1u << 20) + 1},
    {"the conditions file beyond the limit", "Experimental conditions.txt",
     "0.05\n240\n200\n10\n10.5\n9.2\n0.15\n1.26\n", "--simulate", 1,
     "vrfbfit: \"Experimental conditions.txt\": cannot read the file (larger than 1048576 "
     "bytes, 1 MiB, the most an input file may hold)\n",
     false, nullptr, false, (1u << 20) + 1},
    // Usage errors: nothing is read or run.
    {"unknown option", nullptr, nullptr, "--frobnicate", 2,
     "vrfbfit: unknown option \"--frobnicate\"; the options are --simulate, --threads, --method, "
     "--uncertainty, --multistart, --jacobian, --report, --experiment, --weighting, --design-currents, "
     "--batch, --force, --verbose, --help and --version\n"},
    {"an argument", nullptr, nullptr, "--simulate extra", 2,
     "vrfbfit: unexpected argument \"extra\"; vrfbfit takes no arguments, and the options are "
     "--simulate, --threads, --method, --uncertainty, --multistart, --jacobian, --report, --experiment, "
     "--weighting, --design-currents, --batch, --force, --verbose, --help and --version\n"},
    // A flag parser could read this as "do not simulate" and start an estimation.
    {"a value for a flag", nullptr, nullptr, "--simulate=0", 2,
     "vrfbfit: the option --simulate takes no value, found \"--simulate=0\"\n"},
    // Arguments are shown escaped: no forged second line, no escape sequence.
    {"control bytes in an option", nullptr, nullptr,
     "\"$(printf '%b' '--bad\\nvrfbfit: a forged line\\033[31m')\"", 2,
     "vrfbfit: unknown option \"--bad\\x0Avrfbfit: a forged line\\x1B[31m\"; the options are "
     "--simulate, --threads, --method, --uncertainty, --multistart, --jacobian, --report, --experiment, "
     "--weighting, --design-currents, --batch, --force, --verbose, --help and --version\n"},
    {"control bytes in an argument", nullptr, nullptr, "\"$(printf '%b' 'extra\\r\\t\\0177')\"", 2,
     "vrfbfit: unexpected argument \"extra\\x0D\\x09\\x7F\"; vrfbfit takes no arguments, and the "
     "options are --simulate, --threads, --method, --uncertainty, --multistart, --jacobian, "
     "--report, --experiment, --weighting, --design-currents, --batch, --force, --verbose, "
     "--help and --version\n"},
    {"control bytes in a value", nullptr, nullptr, "\"$(printf '%b' '--help=\\nx')\"", 2,
     "vrfbfit: the option --help takes no value, found \"--help=\\x0Ax\"\n"},
    // The thread count: a positive integer, as the next argument or after "=".
    {"zero threads", nullptr, nullptr, "--threads 0", 2,
     "vrfbfit: the option --threads takes a whole number from 1 to 1024, found \"0\"\n"},
    {"negative threads", nullptr, nullptr, "--threads=-2", 2,
     "vrfbfit: the option --threads takes a whole number from 1 to 1024, found \"-2\"\n"},
    {"fractional threads", nullptr, nullptr, "--simulate --threads 1.5", 2,
     "vrfbfit: the option --threads takes a whole number from 1 to 1024, found \"1.5\"\n"},
    {"empty thread count", nullptr, nullptr, "--threads=", 2,
     "vrfbfit: the option --threads takes a whole number from 1 to 1024, found \"\"\n"},
    {"an option for a thread count", nullptr, nullptr, "--threads --simulate", 2,
     "vrfbfit: the option --threads takes a whole number from 1 to 1024, found \"--simulate\"\n"},
    {"no thread count", nullptr, nullptr, "--threads", 2,
     "vrfbfit: the option --threads needs a value (--threads N)\n"},
    // The analysis options' values.
    {"an unknown method", nullptr, nullptr, "--method newton", 2,
     "vrfbfit: the option --method takes least-squares or sqp, found \"newton\"\n"},
    {"a method after =", nullptr, nullptr, "--method=least_squares", 2,
     "vrfbfit: the option --method takes least-squares or sqp, found \"least_squares\"\n"},
    {"no starts", nullptr, nullptr, "--multistart 0", 2,
     "vrfbfit: the option --multistart takes the number of further starts, a whole number "
     "from 1 to 10000, found \"0\"\n"},
    {"negative starts", nullptr, nullptr, "--method least-squares --multistart=-3", 2,
     "vrfbfit: the option --multistart takes the number of further starts, a whole number "
     "from 1 to 10000, found \"-3\"\n"},
    {"too many starts", nullptr, nullptr, "--multistart 10001", 2,
     "vrfbfit: the option --multistart takes the number of further starts, a whole number "
     "from 1 to 10000, found \"10001\"\n"},
    {"an unknown Jacobian", nullptr, nullptr, "--method least-squares --jacobian=exact", 2,
     "vrfbfit: the option --jacobian takes sensitivities or differences, found \"exact\"\n"},
    // Where no least-squares Jacobian is formed, --jacobian would choose nothing.
    {"a Jacobian for the default method", nullptr, nullptr, "--method sqp --jacobian differences",
     2,
     "vrfbfit: the option --jacobian chooses the Jacobian of the least-squares fit and the "
     "uncertainty, and needs --method least-squares, --uncertainty or --multistart\n"},
    {"no report folder", nullptr, nullptr, "--uncertainty --report", 2,
     "vrfbfit: the option --report needs a value (--report DIR)\n"},
    {"an empty report folder name", nullptr, nullptr, "--report=", 2,
     "vrfbfit: the option --report takes a folder name, found \"\"\n"},
    {"a report folder that is an input file", nullptr, nullptr, "--report guess.txt", 2,
     "vrfbfit: the report folder \"guess.txt\" is the input file \"guess.txt\"; a report "
     "needs a folder of its own\n"},
    // A folder that cannot be made stops the run before it computes.
    {"a report folder that cannot be made", nullptr, nullptr, "--report guess.txt/report", 3,
     "vrfbfit: cannot write into the report folder \"guess.txt/report\" (Not a "
     "directory)\n"},
    {"a flag with a value", nullptr, nullptr, "--uncertainty=yes", 2,
     "vrfbfit: the option --uncertainty takes no value, found \"--uncertainty=yes\"\n"},
    {"simulate with an analysis option", nullptr, nullptr, "--simulate --uncertainty", 2,
     kSimulateTakesNone},
    // Even the default method, named.
    {"simulate with a method", nullptr, nullptr, "--simulate --method sqp", 2,
     kSimulateTakesNone},
    {"simulate with a report folder", nullptr, nullptr, "--report out --simulate", 2,
     kSimulateTakesNone},
    {"simulate with a Jacobian", nullptr, nullptr, "--simulate --jacobian sensitivities", 2,
     kSimulateTakesNone},
    // The batch's options.
    {"simulate with a batch", nullptr, nullptr, "--simulate --batch sets", 2,
     "vrfbfit: the option --simulate runs one simulation and takes no --batch\n"},
    {"force without a batch", nullptr, nullptr, "--force", 2,
     "vrfbfit: the option --force fits the sets of a batch again and needs --batch DIR\n"},
    {"verbose without a batch", nullptr, nullptr, "--method least-squares --verbose", 2,
     "vrfbfit: the option --verbose shows the transcripts of a batch and needs --batch DIR\n"},
    {"an empty batch folder name", nullptr, nullptr, "--batch=", 2,
     "vrfbfit: the option --batch takes a folder name, found \"\"\n"},
    {"a batch's report folder outside the sets", nullptr, nullptr, "--batch . --report ../out", 2,
     "vrfbfit: with --batch, --report names the folder made inside each set, a relative name "
     "without \"..\", found \"../out\"\n"},
    {"a batch's report folder that is a set's file", nullptr, nullptr,
     "--batch . --report ./bounds.txt", 2,
     "vrfbfit: the report folder \"./bounds.txt\" is the file \"bounds.txt\" of each set; a "
     "report needs a folder of its own\n"},
    {"a batch folder that is missing", nullptr, nullptr, "--batch sets", 1,
     "vrfbfit: cannot read the batch folder \"sets\" (No such file or directory)\n"},
    {"a batch folder without sets", nullptr, nullptr, "--batch .", 1,
     "vrfbfit: the batch folder \".\" holds no data set (no subfolder with \"Voltage "
     "data.txt\")\n"},
    // More threads than a pool takes: a usage error, not an abort when the
    // system runs out of threads.
    {"too many threads", nullptr, nullptr, "--threads 1025", 2,
     "vrfbfit: the option --threads takes a whole number from 1 to 1024, found \"1025\"\n"},
    {"far too many threads", nullptr, nullptr, "--method least-squares --threads 100000", 2,
     "vrfbfit: the option --threads takes a whole number from 1 to 1024, found \"100000\"\n"},
};

TEST(EndToEnd, BadInputIsRejectedBeforeAnyComputation) {
  const std::string earlier = " an earlier result\n";
  for (const BadInput& c : kBadInputs) {
    SCOPED_TRACE(c.what);
    ScratchFolder f;
    f.copyFrom(kSmall);
    f.write(kResult, earlier);
    if (c.file != nullptr) {
      const fs::path target = f.dir() / c.file;
      const bool special = c.folder || c.linkTo != nullptr || c.fifo;
      if (c.content == nullptr || special) fs::remove(target);
      if (c.folder) fs::create_directory(target);
      if (c.linkTo != nullptr) fs::create_symlink(c.linkTo, target);
      if (c.fifo) {
        ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
      }
      std::string content = c.content != nullptr ? c.content : "";
      if (content.size() < c.padTo) content.resize(c.padTo, ' ');
      if (c.content != nullptr && !special) f.write(c.file, content);
    }
    const std::set<std::string> before = fileNames(f.dir());
    const RunResult r = runProgram(f, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(f.read(kResult), earlier);
    EXPECT_EQ(fileNames(f.dir()), before);
  }
}

// The example's transcript and result as the README shows them, in a
// folder whose path holds blanks and non-ASCII letters.
TEST(EndToEnd, ExampleRunGivesTheReadmeReportInAnyFolder) {
  ScratchFolder f("Zellmessung März 2024 \xC3\xBC\xE2\x9C\x93");
  f.copyFrom(kBasic);
  const RunResult r = runProgram(f);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, doubtNotice("23"));
  const std::string opening =
      " Mode :            1\n"
      " Objective Function      0.104543353672945\n"
      " Mode :           -1\n"
      " Numerical gradient is supplied\n"
      " Objective Function      0.104543353672945\n"
      " Mode :            1\n"
      " Objective Function      0.104454031270815\n";
  const std::string result =
      " Objective Function:   1.15638063856413E-006\n"
      " Optimized Variables: \n"
      " Diffusion coefficient of V2+:  5.95443317414143E-011\n"
      " Diffusion coefficient of V3+:  5.90190139178257E-012\n"
      " Diffusion coefficient of V4+:  5.49794369056043E-011\n"
      " Diffusion coefficient of V5+:  4.87163231970227E-012\n"
      " Diffusion coefficient of protons:  3.00977210309929E-009\n";
  const std::string blank = " " + std::string(24, ' ') + "\n";
  const std::size_t heading = result.find(" Optimized");
  const std::string ending = " Mode :            0\n" + blank + " Optimal solution found: \n" +
                             blank + result.substr(0, heading) + blank + result.substr(heading);
  EXPECT_EQ(r.out.substr(0, opening.size()), opening);
  ASSERT_GE(r.out.size(), ending.size());
  EXPECT_EQ(r.out.substr(r.out.size() - ending.size()), ending);
  EXPECT_EQ(f.read(kResult), result);
  EXPECT_EQ(fileNames(f.dir()).size(), 6u);
}

TEST(EndToEnd, UnwritableResultEndsWithStatusThree) {
  ScratchFolder f;
  f.copyFrom(kSmall);
  // No output times: every simulation scores the penalty, so the run is quick.
  f.write("Experimental conditions.txt", "0.05\n240\n200\n0\n10.5\n9.2\n0.15\n1.26\n");
  fs::create_directory(f.dir() / kResult);  // in the way of the rename
  const RunResult r = runProgram(f);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err.rfind("vrfbfit: cannot replace \"Estimated parameters.csv\" (", 0), 0u) << r.err;
  EXPECT_NE(r.out.find(" Optimal solution found: "), std::string::npos);
  EXPECT_TRUE(fs::is_directory(f.dir() / kResult));
  EXPECT_EQ(fileNames(f.dir()).size(), 6u) << "no temporary file is left";
}

// With --simulate the table is the result: losing it is not a success.
TEST(EndToEnd, UnwritableSimulationTableEndsWithStatusThree) {
  ScratchFolder f;
  f.copyFrom(kSmall);
  const fs::path err = f.root() / "stderr.txt";
  const std::string command = "cd '" + f.dir().string() + "' && '" VRFB_BINARY
                              "' --simulate >/dev/full 2>'" + err.string() + "'";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(raw != -1 && WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 3);
  EXPECT_EQ(readFile(err),
            "vrfbfit: cannot write the table to standard output (No space left on device)\n");
}

// Permissions only block a user other than root.
TEST(EndToEnd, UnreadableInputAndReadOnlyFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads and writes regardless of permissions";
  ScratchFolder f;
  f.copyFrom(kSmall);
  f.write("Experimental conditions.txt", "0.05\n240\n200\n0\n10.5\n9.2\n0.15\n1.26\n");
  const std::string earlier = " an earlier result\n";
  f.write(kResult, earlier);
  fs::permissions(f.dir() / "guess.txt", fs::perms::none);
  RunResult r = runProgram(f);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vrfbfit: \"guess.txt\": cannot open the file (Permission denied)\n");
  fs::permissions(f.dir() / "guess.txt", fs::perms::owner_read | fs::perms::owner_write);

  const std::set<std::string> before = fileNames(f.dir());
  fs::permissions(f.dir(), fs::perms::owner_read | fs::perms::owner_exec);
  r = runProgram(f);
  fs::permissions(f.dir(), fs::perms::owner_all);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "vrfbfit: cannot write \"Estimated parameters.csv\" (Permission denied)\n");
  EXPECT_NE(r.out.find(" Optimal solution found: "), std::string::npos);
  EXPECT_EQ(f.read(kResult), earlier);
  EXPECT_EQ(fileNames(f.dir()), before);
}

// When every simulation fails, every objective is the penalty and every
// gradient element 0: the optimizer converges at once at the start point.
TEST(EndToEnd, EverySimulationFailingReportsThePenalty) {
  ScratchFolder f;
  f.copyFrom(kSmall);
  f.write("daeinput.txt", "6\n1\n-1.0e-6\n1.0e-6\n");  // the integrator refuses RTOL < 0
  const RunResult r = runProgram(f);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> out = lines(r.out);
  ASSERT_GE(out.size(), 12u);
  // Each failed stage ends with its code on a line of its own.
  EXPECT_NE(r.out.find("\n          -33\n"), std::string::npos);
  // One optimizer return, 0, and no evaluation inside the loop; the final
  // evaluation's failure lines follow " Optimal solution found: ".
  int modeLines = 0;
  for (const std::string& line : out) {
    if (line.rfind(" Mode :", 0) == 0) {
      EXPECT_EQ(line, " Mode :            0");
      ++modeLines;
    }
    EXPECT_NE(line.rfind(" Objective Function ", 0), 0u) << line;
  }
  EXPECT_EQ(modeLines, 1);
  EXPECT_EQ(out[out.size() - 8], " Objective Function:        10000000000000.0");
  EXPECT_EQ(lines(f.read(kResult))[0], " Objective Function:        10000000000000.0");
  // The start point is reported: D_1 = exp(-22.6204).
  EXPECT_EQ(out.back(), " Diffusion coefficient of protons:  2.99986064807150E-009");
}

TEST(EndToEnd, HelpAndVersion) {
  ScratchFolder f;
  const RunResult help = runProgram(f, "--help");
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--simulate", "--threads N", "-h,--help", "--version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const RunResult version = runProgram(f, "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("vrfbfit ", 0), 0u) << version.out;
}

// Help and version text that cannot be written is not a success either.
TEST(EndToEnd, HelpAndVersionThatCannotBeWrittenEndWithStatusThree) {
  ScratchFolder f;
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const fs::path err = f.root() / "stderr.txt";
    const std::string command = "cd '" + f.dir().string() + "' && '" VRFB_BINARY "' " + option +
                                " >/dev/full 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(raw != -1 && WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 3);
    EXPECT_EQ(readFile(err),
              "vrfbfit: cannot write to standard output (No space left on device)\n");
  }
}

// ---------------------------------------------------------------------------
// --simulate on the example against an independent solution computed at a
// far tighter tolerance. The program integrates with RTOL = ATOL = 1e-6 of
// "daeinput.txt": its voltages may differ by some 1e-6 V (local errors
// accumulated over about a hundred outputs), and the roots' times by the
// matching fraction of a second where the voltage changes fast.

Json loadReference(const char* name) {
  return Json::parse(readFile(fs::path(VRFB_TEST_DATA) / ".." / name));
}

const Json& reference() {
  static const Json ref = loadReference("basic.reference.json");
  return ref;
}

void compareStage(const std::vector<SimRow>& rows, const Json& ref, const Json& measured) {
  const int reached = static_cast<int>(ref["rows_reached"].number);
  ASSERT_EQ(static_cast<int>(rows.size()), reached);
  const std::vector<double> time = ref["time"].numbers();
  const std::vector<double> voltage = ref["voltage"].numbers();
  const std::vector<double> v = measured.numbers();
  for (int i = 0; i < reached; ++i) {
    SCOPED_TRACE("output time " + std::to_string(i + 1));
    const SimRow& r = rows[static_cast<std::size_t>(i)];
    if (i + 1 < reached) {
      EXPECT_EQ(r.time, time[static_cast<std::size_t>(i)]);
    } else {
      EXPECT_NEAR(r.time, ref["t_root"].number, 5e-3);
    }
    EXPECT_NEAR(r.y[6], voltage[static_cast<std::size_t>(i)], 1e-5);
    EXPECT_EQ(r.measured, v[static_cast<std::size_t>(i)]);
    const Json& state = ref["state"][static_cast<std::size_t>(i)];
    for (int j = 0; j < 6; ++j) {
      const double y = state[static_cast<std::size_t>(j)].number;
      EXPECT_NEAR(r.y[j], y, 1e-4 * std::fabs(y) + 1e-4) << "component " << j + 1;
    }
  }
}

// Both examples: "basic" (1 mV noise) and "noiseless" (another cell, I = 0.08 A).
TEST(EndToEnd, SimulationMatchesTheIndependentSolution) {
  for (const char* example : {"basic", "noiseless"}) {
  SCOPED_TRACE(example);
  const Json ref = loadReference((std::string(example) + ".reference.json").c_str());
  ScratchFolder f;
  f.copyFrom(fs::path(VRFB_EXAMPLES) / example);
  std::string guess;
  for (double x : ref["truth"]["x"].numbers()) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g\n", x);
    guess += buf;
  }
  f.write("guess.txt", guess);
  const RunResult r = runProgram(f, "--simulate");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Simulation s = parseSimulation(r.out);
  {
    SCOPED_TRACE("stage 1");
    compareStage(s.stage[1], ref["stage1"], ref["measured"]["v1"]);
  }
  {
    SCOPED_TRACE("stage 2");
    compareStage(s.stage[2], ref["stage2"], ref["measured"]["v2"]);
  }
  // At the true coefficients the objective is the noise alone, plus the
  // integration error: voltages within 1e-5 V add at most 1e-10.
  EXPECT_NEAR(s.objective, ref["objective_at_truth"].number,
              1e-4 * ref["objective_at_truth"].number + 1e-10);
  // Nothing is written into the working folder: the stages hand over in memory.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(f.dir())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 5);
  }
}

TEST(EndToEnd, SimulationAtTheExampleGuess) {
  const Json& ref = reference();
  ScratchFolder f;
  f.copyFrom(kBasic);
  const RunResult r = runProgram(f, "--simulate");
  ASSERT_EQ(r.status, 0) << r.err;
  const Simulation s = parseSimulation(r.out);
  const Json& g = ref["guess_simulation"];
  EXPECT_EQ(static_cast<double>(s.stage[1].size()), g["stage1_rows"].number);
  EXPECT_EQ(static_cast<double>(s.stage[2].size()), g["stage2_rows"].number);
  EXPECT_NEAR(s.objective, ref["objective_at_guess"].number,
              1e-6 * ref["objective_at_guess"].number);
}

}  // namespace
}  // namespace vrfb::test

namespace vrfb::test {
namespace {

// The analysis options are handed to the companion program beside vrfbfit;
// a vrfbfit copied alone says so in one line and touches nothing.
TEST(EndToEnd, AnalysisWithoutItsCompanionProgram) {
  ScratchFolder f;
  f.copyFrom(kBasic);
  const fs::path alone = f.root() / "bin" / "vrfbfit";
  fs::create_directories(alone.parent_path());
  fs::copy_file(VRFB_BINARY, alone);
  f.write("Estimated parameters.csv", " an earlier result\n");
  const std::string command = "cd '" + f.dir().string() + "' && '" + alone.string() +
                              "' --uncertainty >/dev/null 2>'" + (f.root() / "err").string() +
                              "'";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 5);
  EXPECT_EQ(readFile(f.root() / "err"),
            "vrfbfit: cannot start the fit analysis \"" + (alone.parent_path() / "vrfbfit-analysis").string() +
                "\" (No such file or directory); it is installed beside vrfbfit\n");
  EXPECT_EQ(readFile(f.dir() / "Estimated parameters.csv"), " an earlier result\n");
}

}  // namespace
}  // namespace vrfb::test
