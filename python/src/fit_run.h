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
#include <vector>

#include "analysis/analysis_run.h"
#include "background_run.h"
#include "estimation/run_inputs.h"

namespace vrfb::python {

struct FitOutcome {
  std::shared_ptr<const estimation::RunDescription> description;  // the run's inputs (the first
                                                                  // experiment's)
  // A joint fit's experiments after the first; empty for one experiment.
  std::vector<std::shared_ptr<const estimation::RunDescription>> moreExperiments;
  analysis::AnalysisOptions options;
  analysis::AnalysisResult result;
  nlohmann::ordered_json report;  // report.json's document
  std::string console;            // the run's console transcript
};

// Runs the fit in the background (background_run.h): RuntimeError with the
// program's message when the run cannot go on (a thread that cannot be
// created, a number that is not finite), and the Python exception that
// interrupted it.
// With more than one description, the joint fit of those experiments
// (analysis::runAnalysis of several, named by `folders`), the first being
// the run's; options.experimentLines must then be set.
std::shared_ptr<FitOutcome> runFit(std::vector<std::shared_ptr<estimation::RunDescription>> descriptions,
                                   const std::vector<std::string>& folders,
                                   const analysis::AnalysisOptions& options,
                                   BackgroundOutput& output);

}  // namespace vrfb::python
