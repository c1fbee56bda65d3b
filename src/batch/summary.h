// The summary of a batch, made from the records of its sets at the end of
// every run (also a run that found every set up to date, which writes the
// same summary again), each file written atomically into the batch folder:
//
//   batch.csv    a header line, then one row per set in the batch's order:
//                set, status (ok, failed, or up-to-date for a set skipped
//                this run, its figures those of its record), objective,
//                D_V2+ .. D_protons, with the uncertainty rse_V2+ ..
//                rse_protons (relative standard errors of D) and
//                profile_low_V2+, profile_high_V2+ .. (the profile interval
//                of D; empty where open), simulations, seconds (the fit's
//                wall time: the only column that differs from run to run),
//                message (a failed set's one-line error). Numbers with 17
//                significant digits (they read back as the same doubles);
//                a field is quoted when it holds a comma or a quote.
//   batch.json   the same, with the options, the version and each set's
//                input digests and notes
//   trend.svg, trend.png   each coefficient (with its profile interval)
//                against the set, in order, one panel per coefficient,
//                failed sets marked
//   batch.html   one page: the counts, the trend figure and the table
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "batch/set_record.h"

namespace vrfb::batch {

// What this run did with a set.
enum class SetStatus { Ok, Failed, UpToDate };
const char* statusName(SetStatus s);  // "ok", "failed", "up-to-date"

struct SummaryRow {
  SetRecord record;
  SetStatus status = SetStatus::Ok;
};

struct Summary {
  std::string version;
  std::vector<std::string> arguments;  // the batch's command line
  SetOptions options;
  int threads = 1;
  int processes = 1;  // the ranks of an MPI run
  std::vector<SummaryRow> rows;  // in the batch's order
};

// The summary files' names, in the order they are written.
const std::vector<std::string>& summaryFiles();

std::string summaryCsv(const Summary& s);
std::string summaryJson(const Summary& s);

// Writes every summary file into `dir`; the message of the first that
// cannot be written.
[[nodiscard]] std::optional<std::string> writeSummary(const std::string& dir, const Summary& s);

}  // namespace vrfb::batch
