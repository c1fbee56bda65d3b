// Writes the synthetic report (see synthetic_report.h) into the folder given
// as the only argument, made if missing: the input of the browser test.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "figures/figure_files.h"
#include "synthetic_report.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_synthetic_report DIR\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(argv[1], ec);
  if (ec) {
    std::fprintf(stderr, "write_synthetic_report: cannot make the folder (%s)\n", ec.message().c_str());
    return 1;
  }
  if (auto error = vrfb::figures::writeFigures(argv[1], vrfb::test::syntheticReport())) {
    std::fprintf(stderr, "write_synthetic_report: %s\n", error->c_str());
    return 1;
  }
  return 0;
}
