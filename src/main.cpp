// vrfbfit: estimates the membrane diffusion coefficients of a vanadium redox
// flow cell from a measured charge/discharge voltage curve. Works in the
// current directory; see README.md for the input files and the output.
//
// Exit status: 0 success, 1 an input file is missing, unreadable or holds
// values the program cannot take, 2 command-line usage error, 3 the result
// file (with --simulate: the table on standard output) could not be written.
// Every error is one line on standard error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "estimation/estimation_run.h"
#include "estimation/report.h"
#include "estimation/run_inputs.h"
#include "estimation/simulation_table.h"
#include "parallel/worker_pool.h"

namespace {

constexpr int kExitInput = 1;
constexpr int kExitUsage = 2;
constexpr int kExitResultFile = 3;

constexpr const char* kDescription =
    "Estimates the membrane diffusion coefficients of V2+, V3+, V4+, V5+ and protons of a "
    "vanadium redox flow cell by fitting a two-stage (charge, discharge) simulation to the "
    "measured voltages. Reads \"Voltage data.txt\", \"bounds.txt\", \"guess.txt\", "
    "\"daeinput.txt\" and \"Experimental conditions.txt\" in the current directory and "
    "writes \"Estimated parameters.csv\" there.";

// The command line, one row per option: the help, the usage errors and the
// parser are all built from this table. An option with a value takes it as
// the next argument or after "=" ("--threads 4", "--threads=4").
enum class OptionId { Simulate, Threads, Help, Version };

struct Option {
  OptionId id;
  std::string_view name;       // "--simulate"
  std::string_view alias;      // another spelling ("-h"), or empty
  std::string_view valueName;  // empty: a flag without a value
  std::string_view help;
};

constexpr Option kOptions[] = {
    {OptionId::Simulate, "--simulate", "", "",
     "Run one simulation at the point of \"guess.txt\", without optimisation, and print it "
     "as CSV with the objective on the last line"},
    {OptionId::Threads, "--threads", "", "N",
     "Run the six simulations of each evaluation on N threads (a positive integer; default: "
     "the number of hardware threads; 1: everything on the main thread). The output is the "
     "same for every N"},
    {OptionId::Help, "--help", "-h", "", "Print this help message and exit"},
    {OptionId::Version, "--version", "", "", "Display program version information and exit"},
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

std::string helpText() {
  std::string usage = std::string(kDescription) + "\nUsage: vrfbfit [OPTIONS]\n\nOptions:\n";
  auto spelling = [](const Option& o) {
    std::string s;
    if (!o.alias.empty()) s = std::string(o.alias) + ",";
    s += o.name;
    if (!o.valueName.empty()) s += " " + std::string(o.valueName);
    return s;
  };
  constexpr std::size_t kColumn = 30;  // the help texts start here
  for (const Option& o : kOptions) {
    std::string line = "  " + spelling(o);
    line += line.size() < kColumn ? std::string(kColumn - line.size(), ' ') : " ";
    usage += line + std::string(o.help) + "\n";
  }
  return usage;
}

// What the command line asks for.
struct Request {
  bool simulate = false;
  bool help = false;
  bool version = false;
  std::optional<int> threads;
};

const Option* findOption(std::string_view arg) {
  for (const Option& o : kOptions) {
    if (arg == o.name || (!o.alias.empty() && arg == o.alias)) return &o;
  }
  return nullptr;
}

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

// Applies one option with its value (empty for a flag); returns a usage
// message when the value is not one the option takes.
std::optional<std::string> apply(const Option& o, std::string_view value, Request& r) {
  switch (o.id) {
    case OptionId::Simulate: r.simulate = true; break;
    case OptionId::Help: r.help = true; break;
    case OptionId::Version: r.version = true; break;
    case OptionId::Threads:
      r.threads = positiveInteger(value);
      if (!r.threads) {
        return "the option " + std::string(o.name) + " takes a positive integer, found \"" +
               std::string(value) + "\"";
      }
      break;
  }
  return std::nullopt;
}

// Reads the whole command line before anything is read or run: the first
// argument that is not an option, or not given as its option takes it, is a
// one-line usage message. So a slip such as "--simulate=0" or a stray word
// never starts an estimation that would replace the result file.
std::optional<std::string> parse(int argc, char** argv, Request& r) {
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    if (const Option* o = findOption(arg)) {
      if (o->valueName.empty()) {
        if (auto m = apply(*o, "", r)) return m;
        continue;
      }
      if (k + 1 >= argc) {
        return "the option " + std::string(o->name) + " needs a value (" +
               std::string(o->name) + " " + std::string(o->valueName) + ")";
      }
      if (auto m = apply(*o, argv[++k], r)) return m;
      continue;
    }
    const std::size_t eq = arg.find('=');
    if (eq != std::string_view::npos) {
      // "--name=value"; the short spelling takes no "=".
      const std::string_view name = arg.substr(0, eq);
      if (const Option* o = findOption(name); o != nullptr && name == o->name) {
        if (o->valueName.empty()) {
          return "the option " + std::string(o->name) + " takes no value, found \"" +
                 std::string(arg) + "\"";
        }
        if (auto m = apply(*o, arg.substr(eq + 1), r)) return m;
        continue;
      }
    }
    if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option \"" + std::string(arg) + "\"; " + optionList();
    }
    return "unexpected argument \"" + std::string(arg) + "\"; vrfbfit takes no arguments, and " +
           optionList();
  }
  return std::nullopt;
}

int fail(int status, const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "vrfbfit: %s\n", message.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Request request;
  if (auto m = parse(argc, argv, request)) return fail(kExitUsage, *m);
  if (request.help) {
    std::fputs(helpText().c_str(), stdout);
    return 0;
  }
  if (request.version) {
    std::printf("vrfbfit %s\n", VRFB_VERSION);
    return 0;
  }

  // The run description: all five files, read and checked once.
  auto description = std::make_unique<vrfb::estimation::RunDescription>();
  if (auto e = vrfb::estimation::readRunDescription(*description)) {
    return fail(kExitInput, e->text());
  }

  if (request.simulate) {
    vrfb::estimation::writeSimulationTable(*description, stdout);
    // The table is this mode's result: losing it (a full disk, a closed
    // stream) is reported like a result file that could not be written.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
      return fail(kExitResultFile, std::string("cannot write the table to standard output (") +
                                       std::strerror(errno) + ")");
    }
    return 0;
  }

  // The run's stores live for the whole run; kept off the stack.
  const int threads = request.threads.value_or(vrfb::parallel::WorkerPool::hardwareThreads());
  auto run = std::make_unique<vrfb::estimation::EstimationRun>(*description, threads);
  vrfb::estimation::runEstimation(*run);
  std::fflush(stdout);
  if (auto m = vrfb::estimation::writeResultFile(run->FVAL, run->X)) {
    return fail(kExitResultFile, *m);
  }
  return 0;
}
