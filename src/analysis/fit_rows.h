// The rows of the fit at the final point, stage by stage: fit.csv and the
// rows of the fit figure, both from one walk over the final simulation's
// record (estimation::SimulationRows).
//
// fit.csv: the header
//   stage,row,time,measured_voltage,simulated_voltage,residual,reached,counted
// then one line per output row, stage one's N rows then stage two's, the
// numbers written with 17 significant digits (%.17g) so that they read
// back as the same doubles. A joint fit's table has a first column more
// (jointFitTable).
#pragma once

#include <string>
#include <vector>

#include "common/function_ref.h"
#include "estimation/run_inputs.h"
#include "estimation/simulation_rows.h"
#include "figures/report_data.h"

namespace vrfb::analysis {

inline constexpr const char* kFitTable = "fit.csv";

// Calls row(stage, i, comparison) for stage 1 and 2 and i = 1 .. N in that
// order. A record without rows (no simulation at the final point) gives
// each row its measured value with nothing simulated, reached or counted.
void forEachFitRow(const estimation::SimulationRows& rows, const estimation::RunInputs& inputs,
                   FunctionRef<void(int stage, int i, const estimation::RowComparison& row)> row);

std::string fitTable(const estimation::SimulationRows& rows, const estimation::RunInputs& inputs);

// One experiment of a joint fit: its folder, its simulation at the final
// point and its inputs.
struct ExperimentRows {
  std::string folder;
  const estimation::SimulationRows* rows = nullptr;
  const estimation::RunInputs* inputs = nullptr;
};
// fit.csv of a joint fit: the columns above after a first column
// "experiment", the folder as given in double quotes (a quote in it
// doubled), each experiment's 2N lines in the order given.
std::string jointFitTable(const std::vector<ExperimentRows>& experiments);

// The two stages of the fit figure: "Stage 1: charge" and "Stage 2:
// discharge" with their cut-off voltages and rows (a measured 0 is no
// measurement; a row not reached has no simulated voltage).
std::vector<figures::StageFit> fitStages(const estimation::SimulationRows& rows,
                                         const estimation::RunInputs& inputs);

}  // namespace vrfb::analysis
