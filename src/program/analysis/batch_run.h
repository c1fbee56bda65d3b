// The batch of --batch DIR, step by step: the sets of DIR (batch/set_names.h),
// which of them are up to date by their records (batch/set_record.h), the
// fit of each other set exactly as a run inside its folder with the same
// options fits it (program/folder_run.h), its files and its record, and the
// summary (batch/summary.h) with the exit status.
//
//   BatchRun batch(commandLine, version);
//   check(); survey();                      // the process that keeps the records
//   for each of pending():                   // on any thread, in any process
//     product = fit(set, pool);
//     record = writeSetFiles(*product);      // on the writing thread of that process
//     keep(record);                          // in the process that keeps the records
//   return finish(processes);
//
// A set that fails (an input error, a report folder refused, a number that
// is not finite, a file it cannot write) is recorded with the one-line
// message a run in its folder gives, and the batch goes on; the exit status
// is then kExitSetsFailed. Each set's console transcript goes into a sink
// of its own, printed after the set only with --verbose; its notices are
// kept in its record.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/set_record.h"
#include "batch/summary.h"
#include "io/console_sink.h"
#include "io/file_lock.h"
#include "parallel/worker_pool.h"
#include "program/analysis/analysis_program.h"
#include "program/command_line.h"
#include "program/folder_run.h"
#include "program/exit.h"

namespace vrfb::program {

// What a set's fit leaves for the thread that writes its files.
struct SetProduct {
  std::string set;
  std::unique_ptr<AnalysisProgram> analysis;  // with the fit analysis's options
  std::unique_ptr<FolderRun> run;
  io::TextSink transcript;  // its console
  io::TextSink notices;     // its lines for standard error
  std::optional<Failure> failure;
  bool beforeComputing = false;  // failed before anything was computed
  double seconds = 0;            // the fit's wall time
};

class BatchRun {
 public:
  BatchRun(const CommandLine& commandLine, const char* version);
  ~BatchRun();
  BatchRun(const BatchRun&) = delete;
  BatchRun& operator=(const BatchRun&) = delete;

  // The options a batch refuses (status 2): a report folder that is not a
  // name inside each set, or one of a set's own files.
  [[nodiscard]] std::optional<Failure> check() const;
  // The sets (status 1 when DIR cannot be read or holds none), the
  // batch's own folder and its lock (status 3), and which sets are up to
  // date (all of them fitted again with --force). Prints how many are.
  [[nodiscard]] std::optional<Failure> survey();
  // The sets to fit this run, in the batch's order.
  const std::vector<std::string>& pending() const { return pending_; }

  // Fits one set on `pool`; any thread, several at once.
  std::unique_ptr<SetProduct> fit(const std::string& set, parallel::WorkerPool& pool) const;
  // The set's result file and report, on the thread that writes the
  // files of its process; its record.
  batch::SetRecord writeSetFiles(SetProduct& product) const;
  // With --verbose, a set's console transcript on standard output and its
  // lines for standard error there (in the process that keeps the records).
  void showTranscript(const std::string& out, const std::string& err) const;
  // Keeps the record of a finished set, durable before this returns, and
  // prints its progress line. A record that cannot be written ends the
  // batch (status 3).
  [[nodiscard]] std::optional<Failure> keep(const batch::SetRecord& record);
  // The summary from the records; the exit status (0, kExitSetsFailed, or
  // 3 when the summary cannot be written).
  int finish(int processes);

  const CommandLine& commandLine() const { return commandLine_; }

 private:
  std::string folderOf(const std::string& set) const;
  batch::SetOptions options() const;
  bool upToDate(const std::string& set, batch::SetRecord& recorded) const;
  // What an interrupt says: how many sets are finished.
  void setInterruptLine() const;

  const CommandLine& commandLine_;
  std::string version_;
  std::string dir_;
  std::vector<std::string> sets_;
  std::vector<std::string> pending_;
  std::vector<std::optional<batch::SetRecord>> recorded_;  // per set: up to date
  std::vector<std::optional<batch::SetRecord>> fitted_;    // per set: kept this run
  io::FileLock lock_;
  int done_ = 0;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace vrfb::program
