/*
 * Turns the optimizer's results into console lines and into the text of the result file. Both
 * outputs use the same labels and the same conversion of the variables, so they show the same
 * quantities. The console report comes in two parts, the opening and the result, so that a caller
 * can evaluate the final point between them.
 */
#include "estimation/report.h"

#include <cmath>
#include <string_view>

#include "common/onebased.h"
#include "estimation/run_inputs.h"
#include "io/atomic_file.h"
#include "io/console_sink.h"
#include "io/free_format.h"

namespace vrfb::estimation {

namespace {

constexpr std::string_view kBlankLine = "                        ";  // 24 blanks
constexpr std::string_view kObjectiveLabel = "Objective Function: ";
constexpr std::string_view kHeading = "Optimized Variables: ";
// The order is that of the variables: entry k - 1 labels x(k), so reordering the labels would
// attach them to the wrong values.
constexpr std::string_view kCoefficientLabels[kParameters] = {
    "Diffusion coefficient of V2+:", "Diffusion coefficient of V3+:",
    "Diffusion coefficient of V4+:", "Diffusion coefficient of V5+:",
    "Diffusion coefficient of protons:"};

}  // namespace

void writeModeLine(int mode) { io::writeLine({"Mode :", mode}); }
void writeGradientNotice() { io::writeLine({"Numerical gradient is supplied"}); }
void writeEvaluationLine(double fval) { io::writeLine({"Objective Function", fval}); }

void writeNotice(const std::string& text) { io::writeErrorLine("vrfbfit: note: " + text); }

void writeReportOpening() {
  io::writeLine({kBlankLine});
  io::writeLine({"Optimal solution found: "});
}

void writeReportResult(double fval, const double* X) {
  Vec1<const double> x(X);
  io::writeLine({kBlankLine});
  io::writeLine({kObjectiveLabel, fval});
  io::writeLine({kBlankLine});
  io::writeLine({kHeading});
  for (int k = 1; k <= kParameters; ++k) {
    // The optimizer works with the negative natural logarithm of each coefficient, so the printed
    // value is positive for every finite x of ordinary size, and a larger x means a smaller
    // coefficient: x = 20 prints about 2.06e-9.
    io::writeLine({kCoefficientLabels[k - 1], std::exp(-x(k))});
  }
}

std::string resultFileText(double fval, const double* X) {
  Vec1<const double> x(X);
  // Unlike the console report, the file has no blank lines: one objective line, one heading and
  // five coefficients.
  std::string text = io::record({kObjectiveLabel, fval}) + "\n";
  text += io::record({kHeading}) + "\n";
  for (int k = 1; k <= kParameters; ++k) {
    text += io::record({kCoefficientLabels[k - 1], std::exp(-x(k))}) + "\n";
  }
  return text;
}

std::optional<std::string> writeResultFile(double fval, const double* X) {
  // The text is complete before the file is touched; an empty return value means success.
  return io::writeFileAtomically(kResultFile, resultFileText(fval, X));
}

}  // namespace vrfb::estimation
