/*
 * Turns one finished analysis run into its report on disk. The texts and the figure data are all
 * formed in memory first, and only then does replaceReportFolder run the callback that writes them
 * into the folder it passes in. Failures take two routes to the same kind of result: a message
 * returned by a writing step is passed on as it is, and an exception is caught at the outer
 * function and made into a message. No value means that the report was written.
 */
#include "analysis/report_writer.h"

#include <exception>

#include "analysis/fit_rows.h"
#include "analysis/input_digests.h"
#include "analysis/report_figure_data.h"
#include "analysis/report_folder.h"
#include "analysis/report_json.h"
#include "figures/figure_files.h"
#include "io/atomic_file.h"
#include "io/free_format.h"

namespace vrfb::analysis {

namespace {

std::optional<std::string> writeReport(const std::string& dir, const AnalysisOptions& options,
                                       const AnalysisResult& result,
                                       const estimation::RunDescription& run) {
  const estimation::RunInputs& inputs = run.inputs;
  // Formed once and given to both the JSON and the figures, so that the two show the same digests.
  const InputDigests digests = inputDigests(run);
  // The rows of the simulation that scored the final point.
  const estimation::SimulationRows& rows = result.finalRows;
  const std::string json = reportJsonText(reportJson(options, result, inputs, digests));
  // Filled only for two or more experiments; empty selects the single-run table below. The entries
  // point into `result`, which must stay unchanged until the table is formed.
  std::vector<ExperimentRows> joint;
  if (result.experiments.size() >= 2) {
    for (const ExperimentResult& e : result.experiments) joint.push_back({e.folder, &e.rows, &e.measured});
  }
  const std::string table = joint.empty() ? fitTable(rows, inputs) : jointFitTable(joint);
  const figures::FitReportData figures = figureData(rows, options, result, inputs, digests);
  // The first message ends the callback, so the later files are not attempted.
  return replaceReportFolder(dir, [&](const std::filesystem::path& folder) {
    if (auto m = io::writeFileAtomically(folder / kReportJson, json)) return m;
    if (auto m = io::writeFileAtomically(folder / kFitTable, table)) return m;
    return figures::writeFigures(folder, figures);
  });
}

}  // namespace

std::optional<std::string> writeReportFolder(const std::string& dir, const AnalysisOptions& options,
                                             const AnalysisResult& result,
                                             const estimation::RunDescription& run) {
  const std::string failed = "cannot write the report into " + io::quoted(dir) + " (";
  const std::string kept = "); the report folder is left as it was";
  try {
    return writeReport(dir, options, result, run);
  } catch (const std::exception& e) {
    return failed + io::escaped(e.what()) + kept;
  } catch (...) {
    return failed + "an unknown error" + kept;
  }
}

}  // namespace vrfb::analysis
