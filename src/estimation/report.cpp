#include "estimation/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/onebased.h"
#include "estimation/run_inputs.h"
#include "io/free_format.h"

namespace vrfb::estimation {

namespace {

constexpr std::string_view kBlankLine = "                        ";  // 24 blanks
constexpr std::string_view kObjectiveLabel = "Objective Function: ";
constexpr std::string_view kHeading = "Optimized Variables: ";
constexpr std::string_view kCoefficientLabels[kParameters] = {
    "Diffusion coefficient of V2+:", "Diffusion coefficient of V3+:",
    "Diffusion coefficient of V4+:", "Diffusion coefficient of V5+:",
    "Diffusion coefficient of protons:"};

std::string systemError(const std::string& what, const std::string& file) {
  return what + " \"" + file + "\" (" + std::strerror(errno) + ")";
}

}  // namespace

void writeModeLine(int mode) { io::writeLine({"Mode :", mode}); }
void writeGradientNotice() { io::writeLine({"Numerical gradient is supplied"}); }
void writeEvaluationLine(double fval) { io::writeLine({"Objective Function", fval}); }

void writeNotice(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "vrfbfit: note: %s\n", text.c_str());
}

void writeReportOpening() {
  io::writeLine({kBlankLine});
  io::writeLine({"Optimal solution found: "});
}

void writeReportResult(double fval, const double* X) {
  Vec1<const double> x(X);
  io::writeLine({kBlankLine});
  io::writeLine({kObjectiveLabel, fval});
  io::writeLine({kBlankLine});
  io::writeLine({kHeading});
  for (int k = 1; k <= kParameters; ++k) {
    io::writeLine({kCoefficientLabels[k - 1], std::exp(-x(k))});
  }
}

std::string resultFileText(double fval, const double* X) {
  Vec1<const double> x(X);
  std::string text = io::record({kObjectiveLabel, fval}) + "\n";
  text += io::record({kHeading}) + "\n";
  for (int k = 1; k <= kParameters; ++k) {
    text += io::record({kCoefficientLabels[k - 1], std::exp(-x(k))}) + "\n";
  }
  return text;
}

std::optional<std::string> writeResultFile(double fval, const double* X) {
  return writeFileAtomically(kResultFile, resultFileText(fval, X));
}

std::optional<std::string> writeFileAtomically(const std::string& target,
                                               const std::string& text) {
  // A new file of this process's own in the same folder, so that the rename
  // stays within one file system and is atomic. O_EXCL never reuses or
  // follows anything already there (a leftover of a killed run, a link).
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = target + ".tmp" + std::to_string(static_cast<long>(::getpid())) +
           (attempt > 0 ? "-" + std::to_string(attempt) : std::string());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 99)) return systemError("cannot write", target);
  }

  // Errors name the result file, which is what the user asked for; the
  // temporary file is removed on every path.
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string message = systemError("cannot write", target);
      ::close(fd);
      ::unlink(temp.c_str());
      return message;
    }
    done += static_cast<std::size_t>(n);
  }
  // On disk before the rename: otherwise a crash could leave the new name
  // pointing at an empty file.
  const bool synced = ::fsync(fd) == 0;
  std::string message = synced ? std::string() : systemError("cannot write", target);
  if (::close(fd) != 0 && synced) message = systemError("cannot write", target);
  if (!message.empty()) {
    ::unlink(temp.c_str());
    return message;
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    std::string message = systemError("cannot replace", target);
    ::unlink(temp.c_str());
    return message;
  }
  return std::nullopt;
}

}  // namespace vrfb::estimation
