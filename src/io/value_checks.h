// Errors for values that were read correctly but cannot be used: the message
// quotes the value exactly and says what is allowed.
#pragma once

#include <optional>
#include <string>

#include "io/free_format.h"

namespace vrfb::io {

// Shortest decimal text that reads back as the same double ("0.1", "nan",
// "-inf"), so a message shows the value exactly as it was understood.
std::string shortestText(double v);

// The line that held the last value of the request `r` has just completed.
inline int lastValueLine(const FreeFormatReader& r) { return r.nextLine() - 1; }

// The error "<what> is <v>; <rule>" at the given line of `file`.
ReadError rejectedValue(const std::string& file, int line, const std::string& what, double v,
                        const std::string& rule);

// nullopt when v is finite (neither NaN nor infinite), otherwise
// rejectedValue(file, line, what, v, rule).
std::optional<ReadError> checkFinite(const std::string& file, int line, const std::string& what,
                                     double v,
                                     const std::string& rule = "it must be a finite number");

}  // namespace vrfb::io
