// vrfbfit: estimates the membrane diffusion coefficients of a vanadium redox
// flow cell from a measured charge/discharge voltage curve. Works in the
// current directory; see README.md for the input files and the output.
//
// Exit status: 0 success, 1 an input file is missing, unreadable or holds
// values the program cannot take, 2 command-line usage error, 3 the result
// file could not be written.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "estimation/estimation_run.h"
#include "estimation/report.h"
#include "estimation/run_inputs.h"
#include "estimation/simulation_table.h"

namespace {

constexpr int kExitInput = 1;
constexpr int kExitUsage = 2;
constexpr int kExitResultFile = 3;

int fail(int status, const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "vrfbfit: %s\n", message.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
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
    return app.exit(e) == 0 ? 0 : kExitUsage;
  }

  // The run's stores live for the whole run; kept off the stack.
  auto run = std::make_unique<vrfb::estimation::EstimationRun>();
  if (auto e = vrfb::estimation::readRunInputs(run->inputs)) return fail(kExitInput, e->text());

  if (simulate) {
    if (auto e = vrfb::estimation::writeSimulationTable(run->inputs, stdout)) {
      return fail(kExitInput, e->text());
    }
    return 0;
  }

  if (auto e = vrfb::estimation::runEstimation(*run)) return fail(kExitInput, e->text());
  std::fflush(stdout);
  if (auto m = vrfb::estimation::writeResultFile(run->FVAL, run->inputs.X)) {
    return fail(kExitResultFile, *m);
  }
  return 0;
}
