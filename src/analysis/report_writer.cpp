#include "analysis/report_writer.h"

#include <exception>

#include "analysis/cell_residuals.h"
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

// --- Stand-in until runAnalysis fills AnalysisResult::finalRows from the
// --- simulation that scored the final point: the final point is simulated
// --- once more here. Remove it when finalRows is filled.
estimation::SimulationRows rowsAtFinalPoint(const AnalysisResult& result,
                                            const estimation::RunDescription& run) {
  if (!result.finalRows.rows.empty()) return result.finalRows;
  const estimation::RunInputs& inputs = run.inputs;
  const CellSimulation sim = CellResiduals(run).simulate(result.x.data());
  estimation::SimulationRows rows;
  rows.ok = sim.ok;
  rows.N = inputs.N;
  rows.reached[0] = sim.reached[0];
  rows.reached[1] = sim.reached[1];
  for (int i = 1; i <= inputs.N; ++i) {
    for (int s = 0; s < 2; ++s) {
      estimation::RowComparison r;
      const std::size_t k = static_cast<std::size_t>(2 * (i - 1) + s);
      r.time = sim.time[s].empty() ? 0.0 : sim.time[s][i - 1];
      r.measured = inputs.measured[k];
      r.simulated = sim.voltage[s].empty() ? 0.0 : sim.voltage[s][i - 1];
      r.residual = r.measured - r.simulated;
      r.reached = i <= sim.reached[s];
      r.counted = k < result.counted.size() && result.counted[k] != 0;
      rows.rows.push_back(r);
    }
  }
  return rows;
}
// --- End of the stand-in.

std::optional<std::string> writeReport(const std::string& dir, const AnalysisOptions& options,
                                       const AnalysisResult& result,
                                       const estimation::RunDescription& run) {
  const estimation::RunInputs& inputs = run.inputs;
  const InputDigests digests = inputDigests(run);
  const estimation::SimulationRows rows = rowsAtFinalPoint(result, run);
  const std::string json = reportJsonText(reportJson(options, result, inputs, digests));
  const std::string table = fitTable(rows, inputs);
  const figures::FitReportData figures = figureData(rows, options, result, inputs, digests);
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
