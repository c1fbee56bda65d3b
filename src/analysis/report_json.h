// report.json: everything a run found, one JSON document. Its schema is
// documented in README.md under "The report folder" and kept stable (keys
// are only ever added). Numbers that are not finite are null; parts a run
// did not compute are null.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "analysis/analysis_run.h"
#include "analysis/input_digests.h"
#include "estimation/run_inputs.h"

namespace vrfb::analysis {

inline constexpr const char* kReportJson = "report.json";

nlohmann::ordered_json reportJson(const AnalysisOptions& options, const AnalysisResult& result,
                                  const estimation::RunInputs& inputs, const InputDigests& digests);

// The document as written: indented by two, with a line end. A text that
// is not UTF-8 (a folder name or an argument of the command line can be any
// bytes) is written with U+FFFD in place of each invalid byte sequence, so
// that the file stays valid UTF-8 JSON.
std::string reportJsonText(const nlohmann::ordered_json& report);

}  // namespace vrfb::analysis
