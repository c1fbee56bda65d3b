// The report folder of --report DIR: report.json (everything a run found,
// one JSON document; its schema is documented in README.md under "The
// report folder" and kept stable) and fit.csv (per output row and stage:
// time, measured and simulated voltage, residual, whether it was reached
// and whether it counted), then the figures and report.html of the fit
// (figures/report_files.h). Each file is written atomically like the result
// file. The folder is created when it does not exist.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/analysis_run.h"
#include "analysis/cell_residuals.h"
#include "figures/report_data.h"
#include "estimation/run_inputs.h"

namespace vrfb::analysis {

inline constexpr const char* kReportJson = "report.json";
inline constexpr const char* kFitTable = "fit.csv";

// The SHA-256 (lower-case hex) of each of the five input files as the run
// read them (their bytes kept in the run description, so no file is read
// again), in the order they were read.
std::vector<std::pair<std::string, std::string>> inputDigests(
    const estimation::RunDescription& run);

// The hex SHA-256 of a byte string.
std::string sha256Hex(const std::string& bytes);

nlohmann::ordered_json reportJson(const AnalysisOptions& options, const AnalysisResult& result,
                                  const estimation::RunInputs& inputs,
                                  const std::vector<std::pair<std::string, std::string>>& digests);

// The data of the report's figures and page (figures/report_data.h).
figures::FitReportData figureData(const CellSimulation& simulation, const AnalysisOptions& options,
                                  const AnalysisResult& result, const estimation::RunInputs& inputs,
                                  const std::vector<std::pair<std::string, std::string>>& digests);

// fit.csv from the simulation at the final point.
std::string fitTable(const CellSimulation& simulation, const AnalysisResult& result,
                     const estimation::RunInputs& inputs);

// Creates the report folder (and its parents) if it does not exist yet;
// a message 'cannot create the report folder "DIR" (reason)' when that
// fails. The program calls it before the run, so that a folder it cannot
// make stops the run before any computation and before the result file is
// touched.
[[nodiscard]] std::optional<std::string> makeReportFolder(const std::string& dir);

// Creates the folder if needed and writes both files. Returns a message
// ('cannot write "DIR/report.json" (reason)', 'cannot create the report
// folder "DIR" (reason)') when that fails.
[[nodiscard]] std::optional<std::string> writeReportFolder(
    const std::string& dir, const AnalysisOptions& options, const AnalysisResult& result,
    const estimation::RunDescription& run,
    const std::vector<std::pair<std::string, std::string>>& digests);

}  // namespace vrfb::analysis
