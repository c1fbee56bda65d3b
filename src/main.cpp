// vrfbfit: estimates the membrane diffusion coefficients of a vanadium redox
// flow cell from a measured charge/discharge voltage curve. Works in the
// current directory; see README.md for the input files and the output.
//
// Exit status: 0 success, 1 an input file is missing, unreadable or holds
// values the program cannot take, 2 command-line usage error, 3 the result
// file, a file of the report folder (with --simulate: the table on standard
// output) or the console transcript could not be written, 4 the computation
// met a number that is not finite (no result is written), 5 the fit
// analysis program could not be started. Every error is one line on
// standard error.
//
// Built twice: as vrfbfit, the estimation and --simulate, which hands the
// analysis options over to vrfbfit-analysis, built with VRFB_WITH_ANALYSIS.
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if VRFB_WITH_ANALYSIS
#include "analysis/analysis_run.h"
#include "analysis/report_files.h"
#endif
#include "estimation/estimation_run.h"
#include "estimation/least_squares_check.h"
#include "estimation/report.h"
#include "estimation/run_inputs.h"
#include "estimation/simulation_table.h"
#include "io/free_format.h"
#include "parallel/worker_pool.h"

namespace {

constexpr int kExitInput = 1;
constexpr int kExitUsage = 2;
constexpr int kExitResultFile = 3;
constexpr int kExitNotFinite = 4;
constexpr int kExitInstallation = 5;

// The companion program that runs the fit analysis (--method least-squares,
// --uncertainty, --multistart, --report).
constexpr const char* kAnalysisProgram = "vrfbfit-analysis";

constexpr const char* kDescription =
    "Estimates the membrane diffusion coefficients of V2+, V3+, V4+, V5+ and protons of a "
    "vanadium redox flow cell by fitting a two-stage (charge, discharge) simulation to the "
    "measured voltages. Reads \"Voltage data.txt\", \"bounds.txt\", \"guess.txt\", "
    "\"daeinput.txt\" and \"Experimental conditions.txt\" in the current directory and "
    "writes \"Estimated parameters.csv\" there.";

// A positive decimal integer (digits only), saturated at the largest int;
// none otherwise.
std::optional<int> positiveInteger(std::string_view text) {
  if (text.empty()) return std::nullopt;
  constexpr int kLargest = std::numeric_limits<int>::max();
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    value = value > (kLargest - digit) / 10 ? kLargest : value * 10 + digit;
  }
  if (value < 1) return std::nullopt;
  return value;
}

bool isPositiveInteger(std::string_view text) { return positiveInteger(text).has_value(); }
bool isMethod(std::string_view text) { return text == "least-squares" || text == "sqp"; }
// The most further starts --multistart takes.
constexpr int kMaxStarts = 10000;
bool isStartCount(std::string_view text) {
  const auto k = positiveInteger(text);
  return k && *k <= kMaxStarts;
}
bool isFolderName(std::string_view text) { return !text.empty(); }

// The command line, one row per option: the usage errors, the parser and the
// help are all built from this table. An option with a value takes it as the
// next argument or after "=" ("--threads 4", "--threads=4").
struct Option {
  std::string_view name;       // "--simulate"
  std::string_view valueName;  // empty: a flag without a value
  std::string_view help;
  bool (*valid)(std::string_view value) = nullptr;  // for an option with a value
  std::string_view expected = "";                   // what valid() accepts, for the message
};

constexpr std::string_view kHelp = "--help";
constexpr std::string_view kHelpShort = "-h";
constexpr std::string_view kVersion = "--version";

constexpr Option kOptions[] = {
    {"--simulate", "",
     "Run one simulation at the point of \"guess.txt\", without optimisation, and print it "
     "as CSV with the objective on the last line"},
    {"--threads", "N",
     "Run the six simulations of each evaluation on N threads (a positive integer; default: "
     "the number of hardware threads; 1: everything on the main thread). The output is the "
     "same for every N",
     isPositiveInteger, "a positive integer"},
    {"--method", "NAME",
     "The estimation method: sqp (the default: the SQP optimizer with a forward-difference "
     "gradient) or least-squares (Levenberg-Marquardt on the residuals, with the uncertainty)",
     isMethod, "least-squares or sqp"},
    {"--uncertainty", "",
     "After the fit: standard errors, correlations, the weakest direction and profile "
     "intervals of the coefficients"},
    {"--multistart", "K",
     "Fit also from K starting points spread over the bounds (a Sobol sequence) besides "
     "\"guess.txt\", and take the best",
     isStartCount, "the number of further starts, a whole number from 1 to 10000"},
    {"--report", "DIR",
     "Write report.json, fit.csv, the figures and report.html into the folder DIR (made if "
     "missing)",
     isFolderName, "a folder name"},
    {kHelp, "", "Print this help message and exit"},
    {kVersion, "", "Display program version information and exit"},
};

// "the options are --simulate, --threads, --help and --version"
std::string optionList() {
  std::string list = "the options are ";
  const std::size_t n = std::size(kOptions);
  for (std::size_t k = 0; k < n; ++k) {
    if (k > 0) list += k + 1 == n ? " and " : ", ";
    list += kOptions[k].name;
  }
  return list;
}

int fail(int status, const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "vrfbfit: %s\n", message.c_str());
  return status;
}

// An argument as a message shows it: quoted, control and non-ASCII bytes as
// \xNN, so that it can neither break the line nor reach the terminal raw.
std::string shown(std::string_view arg) { return vrfb::io::quoted(std::string(arg)); }

const Option* findOption(std::string_view name) {
  for (const Option& o : kOptions) {
    if (name == o.name || (o.name == kHelp && name == kHelpShort)) return &o;
  }
  return nullptr;
}

// The first argument that is not an option, or not given as its option
// takes it (a flag with a value, a value that the option does not take), as
// a one-line usage message; none when the command line is
// sound. Checked before the parser sees the arguments, so that a slip such
// as "--simulate=0" (which a flag parser may read as "no simulation") or a
// stray word never starts an estimation that would replace the result file.
std::optional<std::string> usageError(int argc, char** argv) {
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    const Option* o = findOption(arg);
    std::string_view value;
    if (o != nullptr) {
      if (o->valueName.empty()) continue;
      if (k + 1 >= argc) {
        return "the option " + std::string(o->name) + " needs a value (" +
               std::string(o->name) + " " + std::string(o->valueName) + ")";
      }
      value = argv[++k];
    } else if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
      const std::string_view name = arg.substr(0, eq);
      o = findOption(name);
      if (o != nullptr && name != o->name) o = nullptr;  // the short spelling takes no "="
      if (o != nullptr && o->valueName.empty()) {
        return "the option " + std::string(o->name) + " takes no value, found " + shown(arg);
      }
      if (o != nullptr) value = arg.substr(eq + 1);
    }
    if (o == nullptr) {
      if (arg.size() > 1 && arg[0] == '-') {
        return "unknown option " + shown(arg) + "; " + optionList();
      }
      return "unexpected argument " + shown(arg) + "; vrfbfit takes no arguments, and " +
             optionList();
    }
    if (!o->valid(value)) {
      return "the option " + std::string(o->name) + " takes " + std::string(o->expected) +
             ", found " + shown(value);
    }
  }
  return std::nullopt;
}

// 0 when everything written to the stream so far has reached it, otherwise
// the reason (errno) it did not. A write that failed before (the stream
// keeps its error flag, but not the reason) is normally the last call that
// set errno: the flush that failed.
int streamFailure(std::FILE* stream) {
  const int earlier = errno;
  errno = 0;
  if (std::fflush(stream) != 0) return errno != 0 ? errno : EIO;
  if (std::ferror(stream) == 0) return 0;
  return earlier != 0 ? earlier : EIO;
}

// A closed standard descriptor would be taken by the next file the program
// opens (an input, the result's temporary file), and output meant for the
// console would land there. Each closed one is held by /dev/null instead;
// standard output read-only, so that writing to it still fails and the loss
// is reported.
void holdStandardDescriptors() {
  const int modes[3] = {O_RDONLY, O_RDONLY, O_WRONLY};
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/dev/null", modes[fd]);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

#if !VRFB_WITH_ANALYSIS
// Hands the whole command line to the analysis program, which lies in the
// same folder as this one and is found through this process's own file, not
// through PATH or the current folder. Returns only when it cannot be started.
int execAnalysis(char** argv) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::string program = (self.parent_path() / kAnalysisProgram).string();
  if (!ec) {
    argv[0] = const_cast<char*>(program.c_str());
    ::execv(program.c_str(), argv);
  }
  const int reason = ec ? ec.value() : errno;
  return fail(kExitInstallation, "cannot start the fit analysis \"" + vrfb::io::escaped(program) + "\" (" +
                                     std::strerror(reason) + "); it is installed beside vrfbfit");
}
#endif

}  // namespace

int main(int argc, char** argv) {
  holdStandardDescriptors();
  // A console whose reader has gone (a closed pipe) must not end the run
  // before its result is written: the failed write is reported at the end.
  std::signal(SIGPIPE, SIG_IGN);
  if (auto m = usageError(argc, argv)) return fail(kExitUsage, *m);

  // The parser, from the same table: a flag or a value per option.
  CLI::App app{kDescription, "vrfbfit"};
  std::map<std::string_view, bool> flags;
  std::map<std::string_view, std::string> values;
  for (const Option& o : kOptions) {
    if (o.name == kHelp || o.name == kVersion) continue;  // the parser's own
    const std::string name(o.name);
    if (o.valueName.empty()) {
      app.add_flag(name, flags[o.name], std::string(o.help));
    } else {
      app.add_option(name, values[o.name], std::string(o.help))
          ->type_name(std::string(o.valueName));
    }
  }
  app.set_version_flag(std::string(kVersion), std::string("vrfbfit ") + VRFB_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with status 0; anything else is a usage error.
    if (e.get_exit_code() == 0) {
      const int status = app.exit(e);
      if (const int reason = streamFailure(stdout)) {
        return fail(kExitResultFile, std::string("cannot write to standard output (") +
                                         std::strerror(reason) + ")");
      }
      return status;
    }
    return fail(kExitUsage, vrfb::io::escaped(e.what()) + "; " + optionList());
  }

  const bool simulate = flags["--simulate"];
  int threads = vrfb::parallel::WorkerPool::hardwareThreads();
  if (app.count("--threads") > 0) threads = *positiveInteger(values["--threads"]);

  // Any of these asks for the fit analysis; without them (or with
  // "--method sqp" alone) the run is the default estimation.
  const bool analysisAsked = values["--method"] == "least-squares" || flags["--uncertainty"] ||
                             app.count("--multistart") > 0 || app.count("--report") > 0;
  if (simulate && analysisAsked) {
    return fail(kExitUsage, "the option --simulate runs one simulation and takes none of "
                            "--method, --uncertainty, --multistart and --report");
  }
#if !VRFB_WITH_ANALYSIS
  // The analysis lives in a companion program beside this one, so that the
  // default run and --simulate load none of its libraries (least squares,
  // drawing, hashing: they triple the start-up time and memory of a run).
  if (analysisAsked) return execAnalysis(argv);
#else
  // The analysis options (see analysis/analysis_run.h); none: the default run.
  vrfb::analysis::AnalysisOptions analysis;
  analysis.version = VRFB_VERSION;
  for (int k = 1; k < argc; ++k) analysis.arguments.push_back(argv[k]);
  analysis.threads = threads;
  if (values["--method"] == "least-squares") analysis.method = vrfb::analysis::Method::LeastSquares;
  analysis.uncertainty = flags["--uncertainty"];
  if (app.count("--multistart") > 0) analysis.multistart = *positiveInteger(values["--multistart"]);
  if (app.count("--report") > 0) {
    const std::string& dir = values["--report"];
    std::error_code ec;
    if (std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec)) {
      return fail(kExitUsage, "the report folder " + shown(dir) + " exists and is not a folder");
    }
    analysis.reportDir = dir;
  }
#endif

  // The estimation's workers start while the inputs are read, so that they
  // are up by the first evaluation: on a machine whose idle cores sleep, a
  // new thread can take a millisecond to run.
  // The default method uses at most six threads; the analysis all of them.
  std::optional<vrfb::parallel::WorkerPool> pool;
  if (!simulate) {
    pool.emplace(analysisAsked ? threads
                               : std::min(threads, vrfb::estimation::kSimulationsPerEvaluation));
  }

  // The run description: all five files, read and checked once.
  auto description = std::make_unique<vrfb::estimation::RunDescription>();
  if (auto e = vrfb::estimation::readRunDescription(*description)) {
    return fail(kExitInput, e->text());
  }

  if (simulate) {
    vrfb::estimation::writeSimulationTable(*description, stdout);
    // The table is this mode's result: losing it (a full disk, a closed
    // stream) is reported like a result file that could not be written.
    if (const int reason = streamFailure(stdout)) {
      return fail(kExitResultFile, std::string("cannot write the table to standard output (") +
                                       std::strerror(reason) + ")");
    }
    return 0;
  }

#if VRFB_WITH_ANALYSIS
  if (!analysis.reportDir.empty()) {
    if (auto m = vrfb::analysis::makeReportFolder(analysis.reportDir)) {
      return fail(kExitResultFile, *m);
    }
  }
#endif

  // The run's stores live for the whole run; kept off the stack.
  auto run = std::make_unique<vrfb::estimation::EstimationRun>(*description, *pool);
  // What the result file holds: the estimation run's final point, or the
  // analysis result's.
  const double* resultObjective = &run->FVAL;
  const double* resultX = run->X;
#if VRFB_WITH_ANALYSIS
  std::optional<vrfb::analysis::AnalysisResult> result;
  std::vector<std::pair<std::string, std::string>> digests;
  if (!analysis.any()) {
    if (auto e = vrfb::estimation::runEstimation(*run)) return fail(kExitNotFinite, e->text());
    vrfb::estimation::noteLeastSquaresMinimum(*run);
  } else {
    digests = vrfb::analysis::inputDigests(*description);
    result.emplace();
    if (auto e = vrfb::analysis::runAnalysis(*run, analysis, *result)) {
      return fail(kExitNotFinite, e->text());
    }
    resultObjective = &result->objective;
    resultX = result->x.data();
  }
#else
  if (auto e = vrfb::estimation::runEstimation(*run)) return fail(kExitNotFinite, e->text());
  // A word of doubt when the least-squares minimum lies clearly lower.
  vrfb::estimation::noteLeastSquaresMinimum(*run);
#endif
  // The workers end while the result is written.
  pool->finish();
  // A console that could not be written (a full disk, a closed stream) is
  // reported only once the result is safe.
  const int console = streamFailure(stdout);
  if (auto m = vrfb::estimation::writeResultFile(*resultObjective, resultX)) {
    return fail(kExitResultFile, *m);
  }
#if VRFB_WITH_ANALYSIS
  if (result && !analysis.reportDir.empty()) {
    if (auto m = vrfb::analysis::writeReportFolder(analysis.reportDir, analysis, *result,
                                                   *description, digests)) {
      return fail(kExitResultFile, *m);
    }
  }
#endif
  if (console != 0) {
    return fail(kExitResultFile, std::string("cannot write the console transcript to standard "
                                             "output (") +
                                     std::strerror(console) + ")");
  }
  return 0;
}
