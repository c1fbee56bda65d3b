/*
 * Reports a failure after pending standard output, so its line comes last.
 */
#include "program/exit.h"

#include <cstdio>

namespace vrfb::program {

int fail(const Failure& failure) {
  std::fflush(stdout);
  std::fprintf(stderr, "vrfbfit: %s\n", failure.message.c_str());
  return failure.status;
}

}  // namespace vrfb::program
