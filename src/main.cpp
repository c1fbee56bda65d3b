// vrfbfit: estimates the membrane diffusion coefficients of a vanadium redox
// flow cell from a measured charge/discharge voltage curve. Works in the
// current directory; see README.md for the input files, the output and the
// exit status (program/exit.h).
//
// Built twice from this file: vrfbfit, the estimation and --simulate, which
// hands the analysis options over to vrfbfit-analysis, built with
// VRFB_WITH_ANALYSIS and the analysis's steps.
#include "program/run_program.h"

#if VRFB_WITH_ANALYSIS
#include "program/analysis/analysis_program.h"
#endif

int main(int argc, char** argv) {
#if VRFB_WITH_ANALYSIS
  vrfb::program::AnalysisProgram analysis(VRFB_VERSION);
  return vrfb::program::runProgram(argc, argv, VRFB_VERSION, &analysis);
#else
  return vrfb::program::runProgram(argc, argv, VRFB_VERSION, nullptr);
#endif
}
