/*
 * Decides which sets of a batch need a fit, fits them, and turns each outcome into a record and
 * finally a summary row. survey() fills sets_, pending_ and recorded_ under the folder's lock.
 * fit() is const and leaves its outcome in a SetProduct, which writeSetFiles() turns into files
 * and a record. keep() stores that record on disk and in fitted_, and finish() merges fitted_ with
 * recorded_. The progress count done_ changes in keep() alone, so keep() and finish() belong to
 * one process.
 */
#include "program/analysis/batch_run.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <unordered_map>

#include "analysis/input_digests.h"
#include "analysis/report_json.h"
#include "batch/set_names.h"
#include "cell/run_settings.h"
#include "estimation/report.h"
#include "estimation/run_inputs.h"
#include "io/atomic_file.h"
#include "io/console_sink.h"
#include "io/interrupt_cleanup.h"
#include "io/text_format.h"
#include "program/analysis/analysis_program.h"
#include "program/folder_run.h"

namespace vrfb::program {

namespace fs = std::filesystem;
using batch::SetRecord;

namespace {

// Stands in a record for a figure that the analysis did not deliver, such as a missing interval
// end.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr const char* kNotePrefix = "vrfbfit: note: ";
constexpr const char* kLockFile = "lock";

// The whole of a file; none when it cannot be read.
std::optional<std::string> fileBytes(const std::string& path) {
  // Binary mode keeps the bytes as they are on disk, which matters because digests are taken over
  // them.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

batch::Digests digestsOf(const estimation::RunDescription& d) {
  batch::Digests out;
  for (const auto& [file, sha] : analysis::inputDigests(d)) out.emplace_back(file, sha);
  return out;
}

// Picks the note lines out of the text meant for standard error and drops their prefix: "vrfbfit:
// note: abc" gives "abc", and any other line is left out.
std::vector<std::string> notesOf(const std::string& text) {
  std::vector<std::string> notes;
  std::istringstream in(text);
  const std::string prefix = kNotePrefix;
  for (std::string line; std::getline(in, line);) {
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test.
    if (line.rfind(prefix, 0) == 0) notes.push_back(line.substr(prefix.size()));
  }
  return notes;
}

// The figures of a fit into the record: the result point, and with the
// analysis its uncertainty and profile intervals.
void takeFigures(const SetProduct& p, SetRecord& r) {
  const ResultPoint& result = p.run->result();
  r.objective = result.objective;
  // The fit works in x = -ln D, so a result of x = 23.026 is recorded as D of about 1e-10.
  for (int k = 0; k < batch::kCoefficients; ++k) r.D[k] = std::exp(-result.x[k]);
  r.simulations = p.run->simulations();
  // Without an analysis result the uncertainty fields of the record keep their defaults.
  if (!p.analysis || !p.analysis->result()) return;
  const analysis::AnalysisResult& a = *p.analysis->result();
  // The analysis's own count replaces the one just taken from the run.
  r.simulations = a.simulations;
  r.withUncertainty = r.options.uncertainty;
  if (!r.withUncertainty) return;
  for (int k = 0; k < batch::kCoefficients; ++k) {
    // Since x = -ln D, a small change in x equals the relative change in D with its sign turned,
    // so the standard error of x serves directly as the relative error of D.
    r.relativeError[k] = a.uncertainty ? a.uncertainty->linear.standardErrors[k] : kNaN;
    r.profileLow[k] = r.profileHigh[k] = kNaN;
    if (a.profiles.empty()) continue;
    // The high end in x is the low end in D.
    const lsfit::Profile& profile = a.profiles[k];
    // With a profile from x = 20 to x = 21, D runs from exp(-21) to exp(-20). An end the profile
    // did not find stays NaN.
    if (profile.high.x) r.profileLow[k] = std::exp(-*profile.high.x);
    if (profile.low.x) r.profileHigh[k] = std::exp(-*profile.low.x);
  }
}

// Removes what a batch killed before it could remove them left of its own
// files in `folder`: temporary siblings of the names `own` gives.
template <typename Owned>
void removeLeftovers(const std::string& folder, Owned own) {
  std::error_code ec;
  // The error code form does not throw. A folder that cannot be listed ends the loop, and the
  // batch goes on.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The last ".tmp" splits the name: what stands before it must be a file of the batch, and the
    // whole name must then have the form of a temporary sibling. A user's file that merely
    // contains ".tmp" fails the first test and stays.
    const std::size_t tmp = name.rfind(".tmp");
    if (tmp == std::string::npos || !own(name.substr(0, tmp))) continue;
    if (io::isTemporarySiblingOf(name, name.substr(0, tmp))) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

// "objective 6.64e-07, 0.61 s" or "failed: <message>"
std::string outcomeText(const SetRecord& r) {
  if (!r.ok) return "failed: " + r.message;
  return io::format("objective %.3g, %.2f s", r.objective, r.seconds);
}

}  // namespace

BatchRun::BatchRun(const CommandLine& commandLine, const char* version)
    : commandLine_(commandLine),
      version_(version),
      dir_(*commandLine.batch),
      started_(std::chrono::steady_clock::now()) {}

BatchRun::~BatchRun() = default;

std::string BatchRun::folderOf(const std::string& set) const { return dir_ + "/" + set; }

// The options as a record stores them. upToDate() compares them with those of an earlier record,
// so a default is spelled out here: no --method and --method sqp give the same options.
batch::SetOptions BatchRun::options() const {
  batch::SetOptions o;
  o.method = commandLine_.method.value_or("sqp");
  // Least squares brings the uncertainty with it, so it is recorded as asked for even without
  // --uncertainty.
  o.uncertainty = commandLine_.uncertainty || o.method == "least-squares";
  o.multistart = commandLine_.multistart;
  // The source is filled in only when a Jacobian is computed.
  if (commandLine_.computesJacobian()) o.jacobian = commandLine_.jacobianSource();
  o.report = commandLine_.report.value_or("");
  o.version = version_;
  return o;
}

std::optional<Failure> BatchRun::check() const {
  if (!commandLine_.report) return std::nullopt;
  const std::string& name = *commandLine_.report;
  // Normalising first judges the folder by where it leads: "a/../b" becomes "b" and passes, while
  // "a/.." becomes "." and is refused, since it would be the set's folder itself.
  const fs::path path = fs::path(name).lexically_normal();
  bool inside = path.is_relative() && !path.empty() && path != ".";
  // In a normalised relative path ".." can remain only at the front, where it leads out of the
  // set.
  for (const fs::path& part : path) inside = inside && part != "..";
  if (!inside) {
    return Failure{kExitUsage, "with --batch, --report names the folder made inside each set, a "
                               "relative name without \"..\", found " + io::quoted(name)};
  }
  const char* const own[] = {estimation::kVoltageFile, estimation::kBoundsFile,
                             estimation::kGuessFile,   cell::kDaeInputFile,
                             cell::kConditionsFile,    estimation::kResultFile};
  for (const char* file : own) {
    if (path == file) {
      return Failure{kExitUsage, "the report folder " + io::quoted(name) + " is the file \"" +
                                     file + "\" of each set; a report needs a folder of its own"};
    }
  }
  return std::nullopt;
}

// Compares the set's record with what a fit would start from now, then the recorded output digests
// with the files on disk. A missing or unreadable record, a changed input or option, or an altered
// output makes the set pending. `recorded` is assigned only when the answer is true.
bool BatchRun::upToDate(const std::string& set, SetRecord& recorded) const {
  const std::optional<std::string> text = fileBytes(batch::recordPath(dir_, set));
  if (!text) return false;
  const std::optional<SetRecord> r = batch::parseRecord(*text);
  if (!r) return false;
  // The set as a fit would find it: read and checked, nothing computed.
  SetRecord now;
  now.options = options();
  AnalysisProgram analysis(version_.c_str());
  FolderRun run(commandLine_, commandLine_.asksForFitAnalysis() ? &analysis : nullptr,
                folderOf(set), set);
  // A failure here does not end the comparison. It goes into `now` with its message, so that a
  // record of a set that failed before computing can be compared as well.
  std::optional<Failure> f = run.check();
  if (!f) f = run.read();
  now.inputs = digestsOf(run.description());
  now.beforeComputing = f.has_value();
  if (f) now.message = f->message;
  if (!batch::sameInputsAndOptions(*r, now)) return false;
  // The files it wrote are still those.
  for (const auto& [file, sha] : r->outputs) {
    const std::optional<std::string> bytes = fileBytes(folderOf(set) + "/" + file);
    if (!bytes || analysis::sha256Hex(*bytes) != sha) return false;
  }
  recorded = *r;
  return true;
}

// Must succeed before pending(), keep() or finish() is used. The lock comes before the leftovers
// are removed, because until then a temporary file could belong to a batch still writing it.
std::optional<Failure> BatchRun::survey() {
  if (auto m = batch::findSets(dir_, sets_)) {
    return Failure{kExitInput, *m};
  }
  const std::string own = dir_ + "/" + batch::kBatchFolder;
  std::error_code ec;
  // A folder that already exists is no error here, so a later batch goes on with the records of an
  // earlier one.
  fs::create_directory(own, ec);
  if (ec) {
    return Failure{kExitWrite, "cannot write into the batch folder " + io::quoted(dir_) + " (" +
                                   ec.message() + ")"};
  }
  if (const int reason = lock_.acquire(own + "/" + kLockFile)) {
    // This code means that another holder has the lock, as opposed to a lock file that cannot be
    // opened or locked.
    if (reason == EWOULDBLOCK) {
      return Failure{kExitWrite, "the batch folder " + io::quoted(dir_) +
                                     " is in use by another batch; run one batch of a folder at a time"};
    }
    return Failure{kExitWrite, "cannot write into the batch folder " + io::quoted(dir_) + " (" +
                                   std::strerror(reason) + ")"};
  }
  // With the lock held, no other batch writes here.
  std::set<std::string> records;
  // The names a record file may have, so that only temporary siblings of this batch's records are
  // removed.
  for (const std::string& set : sets_) records.insert(set + ".json");
  removeLeftovers(own, [&](const std::string& n) { return records.count(n) > 0; });
  const std::vector<std::string>& summary = batch::summaryFiles();
  removeLeftovers(dir_, [&](const std::string& n) {
    return std::find(summary.begin(), summary.end(), n) != summary.end();
  });
  // Both vectors run parallel to sets_: index i means the same set in all three.
  recorded_.assign(sets_.size(), std::nullopt);
  fitted_.assign(sets_.size(), std::nullopt);
  for (std::size_t i = 0; i < sets_.size(); ++i) {
    SetRecord r;
    if (!commandLine_.force && upToDate(sets_[i], r)) {
      recorded_[i] = std::move(r);
    } else {
      pending_.push_back(sets_[i]);
    }
  }
  io::writeErrorLine(io::format("vrfbfit: batch: %zu sets, %zu up to date, %zu to fit",
                                sets_.size(), sets_.size() - pending_.size(), pending_.size()));
  // The clock starts again after the survey, so the time spent on reading and hashing does not
  // distort the estimate of the time left.
  started_ = std::chrono::steady_clock::now();
  setInterruptLine();
  return std::nullopt;
}

// Reads the members and changes none, so several calls can run side by side, each with its own
// product. A failure at any step skips the later ones and is left in the product for
// writeSetFiles() to record.
std::unique_ptr<SetProduct> BatchRun::fit(const std::string& set,
                                          parallel::WorkerPool& pool) const {
  auto p = std::make_unique<SetProduct>();
  p->set = set;
  if (commandLine_.asksForFitAnalysis()) p->analysis = std::make_unique<AnalysisProgram>(version_.c_str());
  p->run = std::make_unique<FolderRun>(commandLine_, p->analysis.get(), folderOf(set), set);
  // Both sinks are in place before the first step, so its messages are caught too. They end with
  // this call, while the texts live on in the product.
  const io::ScopedConsoleSink console(p->transcript);
  const io::ScopedErrorSink errors(p->notices);
  const auto started = std::chrono::steady_clock::now();
  FolderRun& run = *p->run;
  p->failure = run.check();
  if (!p->failure) p->failure = run.read();
  if (!p->failure) p->failure = run.prepare();
  // Taken before compute(), so a failure of the computation itself does not count as one before
  // computing.
  p->beforeComputing = p->failure.has_value();
  if (!p->failure) p->failure = run.compute(pool);
  p->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return p;
}

// Writes the result file first and the report after it, each only while nothing has failed. Input
// digests, notes and options go into the record in either case.
SetRecord BatchRun::writeSetFiles(SetProduct& p) const {
  FolderRun& run = *p.run;
  SetRecord r;
  r.set = p.set;
  r.options = options();
  r.seconds = p.seconds;
  if (!p.failure) p.failure = run.writeResult();
  if (!p.failure) {
    // The digest is made from the text the result file is written from, and upToDate() later
    // compares it with the file's bytes. The two agree as long as that text is exactly what the
    // file holds.
    r.outputs.emplace_back(estimation::kResultFile,
                           analysis::sha256Hex(estimation::resultFileText(run.result().objective,
                                                                         run.result().x)));
    p.failure = run.writeReport();
  }
  if (!p.failure && commandLine_.report) {
    const std::string json = *commandLine_.report + "/" + analysis::kReportJson;
    if (auto bytes = fileBytes(folderOf(p.set) + "/" + json)) {
      r.outputs.emplace_back(json, analysis::sha256Hex(*bytes));
    }
  }
  r.inputs = digestsOf(run.description());
  r.notes = notesOf(p.notices.text());
  r.ok = !p.failure;
  r.beforeComputing = p.beforeComputing;
  if (p.failure) {
    r.status = p.failure->status;
    r.message = p.failure->message;
    // If the report fails after the result file was written, that file's digest is dropped too, so
    // the record of a failed set vouches for no output.
    r.outputs.clear();
  } else {
    takeFigures(p, r);
  }
  return r;
}

void BatchRun::showTranscript(const std::string& out, const std::string& err) const {
  if (!commandLine_.verbose) return;
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Standard output is flushed first so that, where both streams go to one place, the set's
  // console text comes before its error lines.
  std::fflush(stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
}

std::optional<Failure> BatchRun::keep(const SetRecord& record) {
  const std::string own = dir_ + "/" + batch::kBatchFolder;
  // The file is replaced as a whole and its folder synced after it, since the new name is durable
  // only once the folder is on disk. Only then does the set count as done.
  if (auto m = io::writeFileAtomically(batch::recordPath(dir_, record.set), batch::recordText(record))) {
    return Failure{kExitWrite, *m};
  }
  if (const int reason = io::syncFolder(own)) {
    return Failure{kExitWrite, "cannot write \"" + io::escaped(own) + "\" (" + std::strerror(reason) + ")"};
  }
  for (std::size_t i = 0; i < sets_.size(); ++i) {
    if (sets_[i] == record.set) fitted_[i] = record;
  }
  ++done_;
  const int total = static_cast<int>(pending_.size());
  std::string line = io::format("[%d/%d] ", done_, total) + io::escaped(record.set) + ": " +
                     outcomeText(record);
  if (done_ < total) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    // With 3 of 10 sets done after 60 s, this gives 60 * 7 / 3 = 140 s. done_ was raised above, so
    // the divisor is at least 1.
    line += "; about " + io::durationText(elapsed * (total - done_) / done_) + " left";
  }
  io::writeErrorLine(line);
  // The line holds the count as text, so it is set again after each record.
  setInterruptLine();
  return std::nullopt;
}

void BatchRun::setInterruptLine() const {
  io::setInterruptLine(io::format("vrfbfit: batch: stopped; %d of the %zu sets to fit are "
                                  "finished and recorded, and the next run goes on with the others",
                                  done_, pending_.size()));
}

// Builds one row per set in the order of sets_, taking this run's record first and the earlier one
// otherwise.
int BatchRun::finish(int processes) {
  batch::Summary s;
  s.version = version_;
  s.arguments = commandLine_.arguments;
  s.options = options();
  s.threads = commandLine_.threads;
  s.processes = processes;
  int fitted = 0, failed = 0, kept = 0;
  for (std::size_t i = 0; i < sets_.size(); ++i) {
    batch::SummaryRow row;
    if (fitted_[i]) {
      row.record = *fitted_[i];
      row.status = row.record.ok ? batch::SetStatus::Ok : batch::SetStatus::Failed;
      // The condition chooses which of the two counters is raised.
      ++(row.record.ok ? fitted : failed);
    } else if (recorded_[i]) {
      row.record = *recorded_[i];
      row.status = batch::SetStatus::UpToDate;
      ++kept;
      // A set kept from an earlier batch can be a failed one and then counts twice: three good
      // fits and one kept failure read "3 fitted, 1 up to date, 1 failed", and the exit status
      // reports the failure.
      if (!row.record.ok) ++failed;
    } else {
      continue;  // not reached: every set is fitted or up to date
    }
    s.rows.push_back(std::move(row));
  }
  if (auto m = batch::writeSummary(dir_, s)) return fail({kExitWrite, *m});
  io::writeErrorLine(io::format("vrfbfit: batch: %d fitted, %d up to date, %d failed; the summary "
                                "is in ",
                                fitted, kept, failed) +
                     io::quoted(dir_ + "/batch.csv"));
  return failed > 0 ? kExitSetsFailed : kExitSuccess;
}

}  // namespace vrfb::program
