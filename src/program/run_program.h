// The program, step by step: read the command line, decide the run
// (--simulate, the default estimation, the fit analysis, or the hand-over
// of the analysis options to the analysis program), start the worker pool,
// read the inputs, compute, write the result file and the report. Both
// executables are this one function: vrfbfit with no analysis steps,
// vrfbfit-analysis with them (program/analysis_steps.h). Returns the exit
// status (program/exit.h).
#pragma once

#include "program/analysis_steps.h"
#include "program/folder_run.h"

namespace vrfb::program {

int runProgram(int argc, char** argv, const char* version, AnalysisSteps* analysis);

// What runProgram does first, for a program that reads its command line
// itself: the standard descriptors held, SIGPIPE ignored, the interrupts'
// cleanup installed.
void prepareProcess();

// A computed run's result file, then its report; a console that could not
// be written (a full disk, a closed stream) is reported only once both are
// safe. The exit status.
int writeOutputs(FolderRun& run);

}  // namespace vrfb::program
