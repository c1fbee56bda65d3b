/*
 * Walks the 2N output rows of one simulation, stage one first, and turns each into a CSV line or a
 * row of the fit figure. forEachFitRow is the one walk; fitTableRows and fitStages each give it a
 * callback that appends, so table and figure show the same rows in the same order. Nothing is kept
 * between calls, and the record and its inputs are only read.
 */
#include "analysis/fit_rows.h"

#include "cell/stage_callbacks.h"
#include "common/onebased.h"
#include "io/text_format.h"

namespace vrfb::analysis {

void forEachFitRow(const estimation::SimulationRows& rows, const estimation::RunInputs& inputs,
                   FunctionRef<void(int stage, int i, const estimation::RowComparison& row)> row) {
  // The record is used as a whole or not at all: with N = 40 it must hold exactly 80 rows, and any
  // other size sends all rows through the placeholder branch.
  const bool recorded = rows.rows.size() == static_cast<std::size_t>(2 * inputs.N);
  Mat1<const double> measured(inputs.measured, 2);
  for (int stage = 1; stage <= 2; ++stage) {
    for (int i = 1; i <= inputs.N; ++i) {
      if (recorded) {
        row(stage, i, rows.at(stage, i));
      } else {
        estimation::RowComparison none;
        none.measured = measured(stage, i);
        // The residual is the measured voltage itself, as if the simulated one were zero.
        none.residual = none.measured;
        row(stage, i, none);
      }
    }
  }
}

namespace {

constexpr const char* kFitTableHeader =
    "stage,row,time,measured_voltage,simulated_voltage,residual,reached,counted\n";

// The table's lines, each begun with `lead`.
std::string fitTableRows(const estimation::SimulationRows& rows, const estimation::RunInputs& inputs,
                         const std::string& lead) {
  std::string out;
  forEachFitRow(rows, inputs, [&](int stage, int i, const estimation::RowComparison& r) {
    out += lead + io::format("%d,%d,%.17g,%.17g,%.17g,%.17g,%d,%d\n", stage, i, r.time, r.measured,
                             r.simulated, r.residual, r.reached ? 1 : 0, r.counted ? 1 : 0);
  });
  return out;
}

// A CSV field in double quotes, a quote in it doubled.
std::string quotedField(const std::string& text) {
  std::string q = "\"";
  for (char c : text) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

}  // namespace

std::string fitTable(const estimation::SimulationRows& rows, const estimation::RunInputs& inputs) {
  return kFitTableHeader + fitTableRows(rows, inputs, "");
}

std::string jointFitTable(const std::vector<ExperimentRows>& experiments) {
  std::string out = std::string("experiment,") + kFitTableHeader;
  for (const ExperimentRows& e : experiments) {
    out += fitTableRows(*e.rows, *e.inputs, quotedField(e.folder) + ",");
  }
  return out;
}

std::vector<figures::StageFit> fitStages(const estimation::SimulationRows& rows,
                                         const estimation::RunInputs& inputs) {
  std::vector<figures::StageFit> stages(2);
  stages[0].name = "Stage 1: charge";
  stages[0].cutoffVoltage = cell::kChargeCutoff;
  stages[1].name = "Stage 2: discharge";
  stages[1].cutoffVoltage = cell::kDischargeCutoff;
  forEachFitRow(rows, inputs, [&](int stage, int, const estimation::RowComparison& r) {
    figures::FitRow row;
    row.time = r.time;
    // A field left unset marks a missing value, while the residual is passed on as recorded even
    // for such a row.
    if (r.measured != 0.0) row.measured = r.measured;
    if (r.reached) row.simulated = r.simulated;
    row.residual = r.residual;
    row.counted = r.counted;
    // Stages count from 1, the vector from 0.
    stages[static_cast<std::size_t>(stage - 1)].rows.push_back(row);
  });
  return stages;
}

}  // namespace vrfb::analysis
