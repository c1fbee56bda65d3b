// One fit of an experiment, made as the analysis program makes the run in a
// working folder (program/folder_run.h): the analysis the options ask for
// (analysis/analysis_run.h) on a pool of the threads asked for, its result,
// and the report's document (analysis/report_json.h), from which the
// Python result is read. The report folder is written from it on request
// by the analysis's own writer (analysis/report_writer.h).
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "analysis/analysis_run.h"
#include "background_run.h"
#include "estimation/run_inputs.h"

namespace vrfb::python {

struct FitOutcome {
  std::shared_ptr<const estimation::RunDescription> description;  // the run's inputs
  analysis::AnalysisOptions options;
  analysis::AnalysisResult result;
  nlohmann::ordered_json report;  // report.json's document
  std::string console;            // the run's console transcript
};

// Runs the fit in the background (background_run.h): RuntimeError with the
// program's message when the run cannot go on (a thread that cannot be
// created, a number that is not finite), and the Python exception that
// interrupted it.
std::shared_ptr<FitOutcome> runFit(std::shared_ptr<estimation::RunDescription> description,
                                   const analysis::AnalysisOptions& options,
                                   BackgroundOutput& output);

}  // namespace vrfb::python
