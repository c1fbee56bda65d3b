// The data of the report's figures and page (figures/report_data.h), from
// a run's result and the fit rows at its final point.
#pragma once

#include "analysis/analysis_run.h"
#include "analysis/input_digests.h"
#include "estimation/run_inputs.h"
#include "estimation/simulation_rows.h"
#include "figures/report_data.h"

namespace vrfb::analysis {

figures::FitReportData figureData(const estimation::SimulationRows& rows,
                                  const AnalysisOptions& options, const AnalysisResult& result,
                                  const estimation::RunInputs& inputs, const InputDigests& digests);

}  // namespace vrfb::analysis
