// The record of one finished set of a batch: what its fit gave (or the
// one-line message why it failed), the digests of the inputs it read and
// of the files it wrote, and the options it was fitted with. One JSON file
// per set in the batch's own folder, DIR/.vrfbfit-batch/<set>.json, written
// atomically and flushed to disk before the batch takes up another set on
// that thread, so that no finished set is lost when a batch is interrupted.
//
// A record is up to date when it is complete (it reads back as a record),
// the set's inputs have the same digests now (each file read as a run
// reads it, SHA-256 of its bytes; or the same input error), it was made
// with the same options (method, uncertainty, further starts, report
// folder name, the program's version), and the files it wrote are still
// those (the result file, the report's report.json).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vrfb::batch {

// The batch's own folder inside DIR, and the record of a set in it.
inline constexpr const char* kBatchFolder = ".vrfbfit-batch";
std::string recordPath(const std::string& dir, const std::string& set);

inline constexpr int kCoefficients = 5;

// Name and SHA-256 (lower-case hex), in order.
using Digests = std::vector<std::pair<std::string, std::string>>;

// The options a set's figures depend on (not the thread count: the results
// are the same for any).
struct SetOptions {
  std::string method = "sqp";   // "sqp" or "least-squares"
  bool uncertainty = false;     // as computed: always with least squares
  int multistart = 0;
  // Where the least-squares Jacobians come from, "sensitivities" or
  // "differences"; empty where the run forms none (the default method
  // alone) and in a record written before the choice existed, whose
  // Jacobians were differences while the default is now the sensitivities.
  std::string jacobian;
  std::string report;           // the report folder's name in the set; empty: none
  std::string version;

  bool operator==(const SetOptions&) const = default;
};

struct SetRecord {
  std::string set;               // the folder's name
  bool ok = false;               // fitted; false: failed, with its message
  std::string message;           // the one-line error of a failed set (without "vrfbfit: ")
  int status = 0;                // the exit status a run in the folder ends with
  bool beforeComputing = false;  // failed before anything was computed (its inputs,
                                 // its report folder): found again by reading the set
  SetOptions options;
  Digests inputs;                // the files the run read (up to its input error)
  Digests outputs;               // the files it wrote, by their path in the set
  double objective = 0;
  double D[kCoefficients] = {};
  // With the uncertainty: the relative standard errors of D (se of x) and
  // the profile intervals of D (NaN: not computed or open).
  bool withUncertainty = false;
  double relativeError[kCoefficients] = {};
  double profileLow[kCoefficients] = {};
  double profileHigh[kCoefficients] = {};
  long simulations = 0;
  double seconds = 0;            // the fit's wall time
  std::vector<std::string> notes;  // the notices it gave (without "vrfbfit: note: ")
};

// The record as JSON text (one object, UTF-8: a name or message that is not
// valid UTF-8 gets U+FFFD in place of each invalid byte sequence; numbers
// that are not finite are null).
std::string recordText(const SetRecord& record);
// Reads a record back; none when the text is not a complete record (a file
// of another kind, a record of an earlier format).
std::optional<SetRecord> parseRecord(const std::string& text);

// Whether a record still holds for the set as it is now: the same options,
// the same input digests, and the same failure before computing (or none);
// `now` is the record a fit would start from (the set read and checked,
// its options set; a failure found there in its message).
bool sameInputsAndOptions(const SetRecord& recorded, const SetRecord& now);

}  // namespace vrfb::batch
