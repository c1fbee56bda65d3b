/*
 * Builds the error for a value that was read but cannot be used, with the number printed by
 * shortestText.
 */
#include "io/value_checks.h"

#include <charconv>
#include <cmath>

namespace vrfb::io {

std::string shortestText(double v) {
  char buf[32];
  // to_chars writes no terminating null, so the string is built from the range up to the returned
  // end.
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

ReadError rejectedValue(const std::string& file, int line, const std::string& what, double v,
                        const std::string& rule) {
  return ReadError{file, line, what + " is " + shortestText(v) + "; " + rule};
}

std::optional<ReadError> checkFinite(const std::string& file, int line, const std::string& what,
                                     double v, const std::string& rule) {
  if (std::isfinite(v)) return std::nullopt;
  return rejectedValue(file, line, what, v, rule);
}

}  // namespace vrfb::io
