// The console lines of an estimation run and the result file.
//
// Every line is one output record (a blank, then the items; integers in 12,
// reals in 22 characters, see io/free_format.h).
#pragma once

#include <optional>
#include <string>

namespace vrfb::estimation {

inline constexpr const char* kResultFile = "Estimated parameters.csv";

// " Mode :" and the optimizer's return code.
void writeModeLine(int mode);
// " Numerical gradient is supplied"
void writeGradientNotice();
// " Objective Function" and the objective just computed.
void writeEvaluationLine(double fval);

// "vrfbfit: note: " and the text, as one line on standard error (after
// standard output has been flushed, so that the two keep their order on a
// terminal). For what the user should know about a run that goes on.
void writeNotice(const std::string& text);

// The opening of the final report: a blank line (24 blanks) and
// " Optimal solution found: ".
void writeReportOpening();
// The rest of the final report: blank line, objective line, blank line,
// " Optimized Variables: " and the five lines D_k = exp(-x_k).
void writeReportResult(double fval, const double* X);

// The seven lines of the result file: objective line, heading and the five
// coefficient lines, each ending with a line end.
std::string resultFileText(double fval, const double* X);

// Writes the result file "Estimated parameters.csv" in the current directory.
// The text goes to a temporary file in the same directory, which is flushed
// to disk and then renamed over the result file, so that the result file is
// at every moment either the earlier one, whole, or the new one, whole.
// Returns a message naming the result file and the reason when this fails:
// 'cannot write "Estimated parameters.csv" (<reason>)' when the temporary
// file cannot be created or written (a folder without write permission, a
// full disk), 'cannot replace "Estimated parameters.csv" (<reason>)' when
// the rename fails (a folder of that name). The earlier result file is then
// unchanged and no temporary file is left.
[[nodiscard]] std::optional<std::string> writeResultFile(double fval, const double* X);

}  // namespace vrfb::estimation
