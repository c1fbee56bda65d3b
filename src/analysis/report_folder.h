// The report folder of --report DIR: checked once, before anything is
// computed, and written all or nothing.
//
// A report folder holds one run's report. The new report is written into a
// fresh folder beside it (same parent, the folder's name plus ".tmp" and
// the process number), which then takes its place in one step, and the
// earlier report goes whole (io/atomic_folder.h): after a failure, a full
// disk, a kill or Ctrl-C the folder holds the earlier complete report or the
// new complete one, never a mix. A figure the new run does not draw
// (profiles.svg after a run without profiles) goes with the rest of the
// earlier report. Since the folder is exchanged whole, it may hold nothing
// but a report: the names of reportFolderFiles() as plain files, and
// temporary files of an earlier run killed before it could remove them
// (such a name plus ".tmp", the process number and maybe "-" and a count).
// Anything else in it is refused, so that nothing of the user's is lost.
//
// Every message shows the folder as given, escaped and cut after 40 bytes
// (io::quoted); a message is one line without "vrfbfit: ".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/function_ref.h"
#include "io/atomic_folder.h"

namespace vrfb::analysis {

// Every file a report folder can hold: report.json, fit.csv, the figures
// and report.html.
const std::vector<std::string>& reportFolderFiles();

// Checks the folder named by --report before anything is read or run; a
// usage error (status 2) when it is refused:
//   the report folder "DIR" is the working folder; a report needs a folder of its own
//   the report folder "DIR" is the input file "guess.txt"; a report needs a folder of its own
//   the report folder "DIR" is the result file "Estimated parameters.csv"; a report needs a folder of its own
//   the report folder "DIR" exists and is not a folder
//   the report folder "DIR" holds "notes.txt", which is not a file of a report; a report replaces the folder whole, so it may hold only an earlier report
// under any spelling of those (./guess.txt, an absolute path, a link); the
// entries are taken in the order of their names, the first foreign one named.
[[nodiscard]] std::optional<std::string> refuseReportFolder(const std::string& dir);

// Once the inputs are read, before anything is computed or written: makes
// the folder's parents if missing, makes the fresh folder beside it with a
// file in it and removes both, and writes and removes a file in the folder
// itself when it exists (its earlier report must be removable). The message
// when any of that fails (status 3):
//   cannot write into the report folder "DIR" (<reason>)
// (a folder without write permission, "File name too long", "Not a directory").
[[nodiscard]] std::optional<std::string> probeReportFolder(const std::string& dir);

// Writes a report through write(fresh) into a fresh folder beside `dir`
// and puts it in the place of `dir`, all or nothing. The messages:
//   cannot write the report into "DIR" (fit.png: No space left on device); the report folder is left as it was
//   cannot write the report into "DIR" (<what write() said>); the report folder is left as it was
//   cannot remove the earlier report "DIR.tmp4242" (<reason>); "DIR" holds the new report
// (the file and reason of the first file write that failed, io::ScopedWriteFailure;
// otherwise write()'s own message).
[[nodiscard]] std::optional<std::string> replaceReportFolder(
    const std::string& dir,
    FunctionRef<std::optional<std::string>(const std::filesystem::path& fresh)> write,
    io::Swap swap = io::Swap::Exchange);

}  // namespace vrfb::analysis
