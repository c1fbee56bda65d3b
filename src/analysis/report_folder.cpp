/*
 * Decides whether a folder may take a report, tries it out, and exchanges it for a new one.
 * refuseReportFolder only looks at the path and its entries, while probeReportFolder and
 * replaceReportFolder make missing parents and work through a fresh folder. These two resolve a
 * link first, so the folder it leads to is exchanged and not the link. replaceReportFolder does
 * not repeat the refusal, so refuseReportFolder has to come before it. The helpers hand failures
 * up as errno values, which the entry points turn into one message; nullopt means success.
 */
#include "analysis/report_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "analysis/fit_rows.h"
#include "analysis/report_json.h"
#include "cell/run_settings.h"
#include "estimation/report.h"
#include "estimation/run_inputs.h"
#include "io/atomic_file.h"
#include "io/free_format.h"
#include "io/interrupt_cleanup.h"

namespace vrfb::analysis {

namespace fs = std::filesystem;

namespace {

// Relative names, so samePlace compares the folder with them as seen from the working folder.
const char* const kInputFiles[] = {estimation::kVoltageFile, estimation::kBoundsFile,
                                   estimation::kGuessFile, cell::kDaeInputFile,
                                   cell::kConditionsFile};

// The folder as a path, whichever way it is spelled ("./out/", "out").
fs::path folderPath(const std::string& dir) {
  // Normalising "./out/" still leaves "out/", whose parent_path() would be "out" itself; without
  // the loop a sibling would land inside the folder. The size test keeps "/" whole.
  std::string s = fs::path(dir).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Whether two paths name the same file or folder, or would once made.
bool samePlace(const fs::path& a, const fs::path& b) {
  // When both exist the file system decides, so links and other spellings match. Otherwise the
  // resolved paths are compared, which covers a result file that is not there yet. An error counts
  // as a different place.
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  const fs::path ca = fs::weakly_canonical(a, ec);
  if (ec) return false;
  const fs::path cb = fs::weakly_canonical(b, ec);
  return !ec && ca == cb;
}

// A plain file of a report, or a temporary file one of them was written through.
bool isReportEntry(const fs::directory_entry& entry) {
  std::error_code ec;
  // is_regular_file follows links, so a link to a plain file is turned away by the second test.
  if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) return false;
  const std::string name = entry.path().filename().string();
  for (const std::string& own : reportFolderFiles()) {
    if (name == own || io::isTemporarySiblingOf(name, own)) return true;
  }
  return false;
}

// The first entry of the folder, by name, that is not a report's; none when
// there is none (or the folder cannot be listed: the probe says why).
std::optional<std::string> firstForeignEntry(const fs::path& folder) {
  std::error_code ec;
  std::vector<std::string> foreign;
  // An error ends the loop, and the entries seen up to then are still judged.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!isReportEntry(*it)) foreign.push_back(it->path().filename().string());
  }
  if (foreign.empty()) return std::nullopt;
  // A directory is listed in no fixed order; taking the smallest name makes the message the same
  // from run to run.
  return *std::min_element(foreign.begin(), foreign.end());
}

// The folder the report replaces: as given, or where it leads when it is a
// link; none, with the reason, when the link leads nowhere.
std::optional<fs::path> reportTarget(const std::string& dir, int& reason) {
  const fs::path folder = folderPath(dir);
  std::error_code ec;
  if (!fs::is_symlink(folder, ec)) return folder;
  // canonical needs the whole path to exist, so a dangling link fails here and its error becomes
  // the reason.
  fs::path leadsTo = fs::canonical(folder, ec);
  if (ec) {
    reason = ec.value();
    return std::nullopt;
  }
  return leadsTo;
}

// Makes the folders above `target` that are missing; 0 or the reason.
int makeParents(const fs::path& target) {
  // A bare name such as "out" has no parent part: it lies in the working folder and there is
  // nothing to make.
  if (target.parent_path().empty()) return 0;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  return ec.value();
}

// Writes a byte into a new temporary file beside `near` and removes it
// again; 0 or the reason it could not.
int probeFile(const fs::path& near) {
  const std::string probe = io::temporarySibling(near, 0);
  const io::ScopedLeftover leftover(probe, io::Leftover::File);
  // O_EXCL makes the open fail if the name is taken, so no existing file is overwritten or later
  // unlinked by the probe.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int reason = ::write(fd, "\n", 1) == 1 ? 0 : errno;
  // close can report a write error that write did not. The first reason is kept, and the unlink is
  // tried whatever happened before.
  if (::close(fd) != 0 && reason == 0) reason = errno;
  if (::unlink(probe.c_str()) != 0 && reason == 0) reason = errno;
  return reason;
}

std::string withReason(const std::string& what, int reason) {
  return what + " (" + std::strerror(reason) + ")";
}

}  // namespace

// isReportEntry judges a folder by this list, so a file added to the report must be named here
// too; otherwise the next run would refuse the folder that holds it.
const std::vector<std::string>& reportFolderFiles() {
  static const std::vector<std::string> names = {
      kReportJson, kFitTable, "fit.svg", "fit.png", "profiles.svg", "multistart.svg",
      "trace.svg", "design.svg", "design.png", "report.html"};
  return names;
}

std::optional<std::string> refuseReportFolder(const std::string& dir) {
  const fs::path folder = folderPath(dir);
  const std::string named = "the report folder " + io::quoted(dir);
  const std::string ownFolder = "; a report needs a folder of its own";
  if (samePlace(folder, ".")) return named + " is the working folder" + ownFolder;
  for (const char* input : kInputFiles) {
    if (samePlace(folder, input)) return named + " is the input file \"" + input + "\"" + ownFolder;
  }
  if (samePlace(folder, estimation::kResultFile)) {
    return named + " is the result file \"" + estimation::kResultFile + "\"" + ownFolder;
  }
  std::error_code ec;
  // status follows links, so a link to a folder is judged by that folder's entries. A path that
  // does not exist is accepted, as there is nothing in it to lose.
  const fs::file_status status = fs::status(folder, ec);
  if (fs::exists(status) && !fs::is_directory(status)) return named + " exists and is not a folder";
  if (!fs::is_directory(status)) return std::nullopt;
  if (auto entry = firstForeignEntry(folder)) {
    return named + " holds " + io::quoted(*entry) +
           ", which is not a file of a report; a report replaces the folder whole, so it may "
           "hold only an earlier report";
  }
  return std::nullopt;
}

std::optional<std::string> probeReportFolder(const std::string& dir) {
  const std::string what = "cannot write into the report folder " + io::quoted(dir);
  int reason = 0;
  const std::optional<fs::path> target = reportTarget(dir, reason);
  if (!target) return withReason(what, reason);
  if ((reason = makeParents(*target)) != 0) return withReason(what, reason);
  {
    // The block ends the fresh folder's life before the existing folder is probed.
    const io::FreshFolder fresh(*target);
    if (fresh.error() != 0) return withReason(what, fresh.error());
    if ((reason = probeFile(fresh.path() / kReportJson)) != 0) return withReason(what, reason);
  }
  std::error_code ec;
  // Being able to write beside the folder says nothing about the permissions inside it, so an
  // existing one gets its own probe.
  if (fs::is_directory(*target, ec) && (reason = probeFile(*target / kReportJson)) != 0) {
    return withReason(what, reason);
  }
  return std::nullopt;
}

std::optional<std::string> replaceReportFolder(
    const std::string& dir,
    FunctionRef<std::optional<std::string>(const std::filesystem::path& fresh)> write,
    io::Swap swap) {
  const std::string shown = io::quoted(dir);
  // For failures before the exchange only, since it promises that the folder is unchanged.
  const auto failed = [&](const std::string& why) {
    return "cannot write the report into " + shown + " (" + why + "); the report folder is left as it was";
  };
  int reason = 0;
  const std::optional<fs::path> target = reportTarget(dir, reason);
  if (!target) return failed(std::strerror(reason));
  if ((reason = makeParents(*target)) != 0) return failed(std::strerror(reason));
  io::FreshFolder fresh(*target);
  if (fresh.error() != 0) return failed(std::strerror(fresh.error()));
  std::optional<io::WriteFailure> fileFailure;
  std::optional<std::string> message;
  {
    // The record is limited to the write call, so only its file failures land in fileFailure.
    const io::ScopedWriteFailure record(fileFailure);
    message = write(fresh.path());
  }
  // The recorded file and reason are more exact than write()'s message and go first, but only when
  // write() itself reports failure.
  if (message && fileFailure) {
    return failed(io::escaped(fileFailure->file.filename().string()) + ": " +
                  std::strerror(fileFailure->error));
  }
  if (message) return failed(*message);
  if ((reason = fresh.replace(*target, swap)) == 0) return std::nullopt;
  // An empty removalLeft() means the exchange did not happen. Otherwise the new report is in place
  // and only the earlier one could not be removed, so failed() would say something untrue.
  if (fresh.removalLeft().empty()) return failed(std::strerror(reason));
  return withReason("cannot remove the earlier report " + io::quoted(fresh.removalLeft().string()),
                    reason) +
         "; " + shown + " holds the new report";
}

}  // namespace vrfb::analysis
