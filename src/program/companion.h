// The analysis program beside vrfbfit, which takes the analysis options.
#pragma once

namespace vrfb::program {

// The companion program that runs the fit analysis (--method least-squares,
// --uncertainty, --multistart, --report).
inline constexpr const char* kAnalysisProgram = "vrfbfit-analysis";

// Hands the whole command line to the analysis program, which lies in the
// same folder as this one and is found through this process's own file, not
// through PATH or the current folder. Returns only when it cannot be
// started: status 5, after its line on standard error.
int handOverToAnalysis(char** argv);

}  // namespace vrfb::program
