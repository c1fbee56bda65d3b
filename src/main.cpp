// vrfbfit: estimates the membrane diffusion coefficients of a vanadium redox
// flow cell from a measured charge/discharge voltage curve. Works in the
// current directory; see README.md for the input files and the output.
//
// Exit status: 0 success, 1 an input file is missing, unreadable or holds
// values the program cannot take, 2 command-line usage error, 3 the result
// file (with --simulate: the table on standard output) or the console
// transcript could not be written, 4 the computation met a number that is
// not finite (no result is written). Every error is one line on standard
// error.
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "estimation/estimation_run.h"
#include "estimation/report.h"
#include "estimation/run_inputs.h"
#include "estimation/simulation_table.h"
#include "io/free_format.h"

namespace {

constexpr int kExitInput = 1;
constexpr int kExitUsage = 2;
constexpr int kExitResultFile = 3;
constexpr int kExitNotFinite = 4;

constexpr const char* kOptionList = "the options are --simulate, --help and --version";

int fail(int status, const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "vrfbfit: %s\n", message.c_str());
  return status;
}

// An argument as a message shows it: quoted, control and non-ASCII bytes as
// \xNN, so that it can neither break the line nor reach the terminal raw.
std::string shown(const std::string& arg) { return vrfb::io::quoted(arg); }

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

// The first argument that is not one of the options, as a one-line usage
// message; none when every argument is an option. Checked before the parser
// sees the arguments, so that a slip such as "--simulate=0" (which a flag
// parser may read as "no simulation") or a stray word never starts an
// estimation that would replace the result file.
std::optional<std::string> usageError(int argc, char** argv) {
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--simulate" || arg == "--help" || arg == "-h" || arg == "--version") continue;
    for (const char* option : {"--simulate", "--help", "--version"}) {
      if (arg.rfind(std::string(option) + "=", 0) == 0) {
        return "the option " + std::string(option) + " takes no value, found " + shown(arg);
      }
    }
    if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option " + shown(arg) + "; " + kOptionList;
    }
    return "unexpected argument " + shown(arg) + "; vrfbfit takes no arguments, and " +
           kOptionList;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  holdStandardDescriptors();
  // A console whose reader has gone (a closed pipe) must not end the run
  // before its result is written: the failed write is reported at the end.
  std::signal(SIGPIPE, SIG_IGN);
  if (auto m = usageError(argc, argv)) return fail(kExitUsage, *m);

  CLI::App app{
      "Estimates the membrane diffusion coefficients of V2+, V3+, V4+, V5+ and protons of a "
      "vanadium redox flow cell by fitting a two-stage (charge, discharge) simulation to the "
      "measured voltages. Reads \"Voltage data.txt\", \"bounds.txt\", \"guess.txt\", "
      "\"daeinput.txt\" and \"Experimental conditions.txt\" in the current directory and "
      "writes \"Estimated parameters.csv\" there.",
      "vrfbfit"};
  bool simulate = false;
  app.add_flag("--simulate", simulate,
               "Run one simulation at the point of \"guess.txt\", without optimisation, and "
               "print it as CSV with the objective on the last line");
  app.set_version_flag("--version", std::string("vrfbfit ") + VRFB_VERSION);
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
    return fail(kExitUsage, vrfb::io::escaped(e.what()) + "; " + kOptionList);
  }

  // The run's stores live for the whole run; kept off the stack.
  auto run = std::make_unique<vrfb::estimation::EstimationRun>();
  if (auto e = vrfb::estimation::readRunInputs(run->inputs)) return fail(kExitInput, e->text());

  if (simulate) {
    if (auto e = vrfb::estimation::writeSimulationTable(run->inputs, stdout)) {
      return fail(kExitInput, e->text());
    }
    // The table is this mode's result: losing it (a full disk, a closed
    // stream) is reported like a result file that could not be written.
    if (const int reason = streamFailure(stdout)) {
      return fail(kExitResultFile, std::string("cannot write the table to standard output (") +
                                       std::strerror(reason) + ")");
    }
    return 0;
  }

  if (auto e = vrfb::estimation::runEstimation(*run)) {
    using Kind = vrfb::estimation::RunError::Kind;
    return fail(e->kind == Kind::NotFinite ? kExitNotFinite : kExitInput, e->text());
  }
  // A console that could not be written (a full disk, a closed stream) is
  // reported only once the result is safe.
  const int console = streamFailure(stdout);
  if (auto m = vrfb::estimation::writeResultFile(run->FVAL, run->inputs.X)) {
    return fail(kExitResultFile, *m);
  }
  if (console != 0) {
    return fail(kExitResultFile, std::string("cannot write the console transcript to standard "
                                             "output (") +
                                     std::strerror(console) + ")");
  }
  return 0;
}
