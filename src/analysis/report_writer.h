// The report of --report DIR: report.json (analysis/report_json.h), fit.csv
// (analysis/fit_rows.h), then the figures and report.html of the fit
// (figures/figure_files.h), written all or nothing into the report folder
// (analysis/report_folder.h): the folder then holds this run's report and
// nothing of an earlier one.
#pragma once

#include <optional>
#include <string>

#include "analysis/analysis_run.h"
#include "estimation/run_inputs.h"

namespace vrfb::analysis {

// Writes the report of `result` into `dir`. Returns the one-line message of
// replaceReportFolder() when that fails; no exception leaves it (one that
// came up, such as a lack of memory, is such a message too).
[[nodiscard]] std::optional<std::string> writeReportFolder(const std::string& dir,
                                                           const AnalysisOptions& options,
                                                           const AnalysisResult& result,
                                                           const estimation::RunDescription& run);

}  // namespace vrfb::analysis
