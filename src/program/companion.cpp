/*
 * Replaces the running process with the analysis program, found through the /proc/self/exe link,
 * passing on the caller's arguments with only argv[0] changed.
 */
#include "program/companion.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "io/free_format.h"
#include "program/exit.h"

namespace vrfb::program {

int handOverToAnalysis(char** argv) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::string program = (self.parent_path() / kAnalysisProgram).string();
  if (!ec) {
    argv[0] = const_cast<char*>(program.c_str());
    ::execv(program.c_str(), argv);
  }
  // A successful execv never returns, so this point means the link was unreadable or execv failed.
  const int reason = ec ? ec.value() : errno;
  return fail({kExitInstallation, "cannot start the fit analysis \"" + io::escaped(program) +
                                      "\" (" + std::strerror(reason) +
                                      "); it is installed beside vrfbfit"});
}

}  // namespace vrfb::program
