// Writing the pictures and the HTML report of a fit into a report folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "figures/report_data.h"

namespace vrfb::figures {

// The files writeFigures() writes for these data, in the order it writes
// them: fit.svg, fit.png, then profiles.svg, multistart.svg, trace.svg and
// design.svg with design.png when their figures can be drawn from the data
// (profiles, starts that reached a minimum, a trace, a design table with a
// candidate that has a prediction), and report.html last.
std::vector<std::string> reportFileNames(const FitReportData& data);

// Writes those files into the folder `dir`, which must exist: the caller
// makes it (and checks it) beforehand; it is normally a fresh folder. Each
// file is written atomically (a temporary file in the same folder, renamed
// over the target), so that a reader never sees a half-written file. An
// optional figure that these data do not produce is removed when a file of
// its name is there, so that a figure of an earlier report cannot pass for
// one of this report.
//
// Returns a one-line message when something fails, and stops there: the
// files before it are written, the failed one is unchanged. The messages
// (paths escaped as io::escaped does):
//   cannot write "<dir>/<file>" (<reason>)        the file cannot be written,
//                                                 or its figure not drawn
//   cannot replace "<dir>/<file>" (<reason>)      a folder in its place
//   cannot remove the earlier figure "<dir>/<file>" (<reason>)
[[nodiscard]] std::optional<std::string> writeFigures(const std::filesystem::path& dir,
                                                      const FitReportData& data);

}  // namespace vrfb::figures
