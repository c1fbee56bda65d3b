// How a run of the program ends: its exit status and, on a failure, the one
// line on standard error that says why.
//
//   0    success
//   1    an input file is missing, unreadable, or holds values the program cannot take
//   2    command-line usage error (including a report folder it refuses)
//   3    the result file, the report folder (with --simulate: the table on
//        standard output) or the console transcript could not be written
//   4    the computation met a number that is not finite; nothing is written
//   5    the fit analysis program could not be started
//   6    a thread of the run could not be created; nothing is computed or written
//   7    a batch (--batch DIR) in which some sets failed: each is recorded
//        with its one-line message in the summary, the others are fitted
//   130, 143  interrupted by SIGINT or SIGTERM (128 + the signal); what the
//        run had half-written is removed (io/interrupt_cleanup.h)
#pragma once

#include <string>

namespace vrfb::program {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitInput = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitWrite = 3;
inline constexpr int kExitNotFinite = 4;
inline constexpr int kExitInstallation = 5;
inline constexpr int kExitThreads = 6;
inline constexpr int kExitSetsFailed = 7;

// A run that ends early: its status and the message (without the
// "vrfbfit: " that starts the line).
struct Failure {
  int status = 0;
  std::string message;
};

// Flushes standard output, writes "vrfbfit: <message>" as one line on
// standard error and returns the status.
int fail(const Failure& failure);

}  // namespace vrfb::program
