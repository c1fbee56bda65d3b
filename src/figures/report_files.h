// Writing the pictures and the HTML report of a fit into a folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "figures/report_data.h"

namespace vrfb::figures {

// The files writeFigures() writes for these data, in the order it writes
// them: fit.svg, fit.png, then profiles.svg, multistart.svg and trace.svg
// when their figures can be drawn from the data (profiles, starts that
// reached a minimum, a trace), and report.html last.
std::vector<std::string> reportFileNames(const FitReportData& data);

// Writes those files into `dir`, made if missing, each one atomically
// (a temporary file in the same folder, renamed over the target), so that
// a reader never sees a half-written file. Files of an earlier report that
// these data do not produce are left alone. Returns a one-line message
// naming the file or the folder when something cannot be written; the
// files before it are then written, the failed one is unchanged.
[[nodiscard]] std::optional<std::string> writeFigures(const std::filesystem::path& dir,
                                                      const FitReportData& data);

}  // namespace vrfb::figures
