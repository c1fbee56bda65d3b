// printf-style formatting into a std::string of whatever length the text
// needs (nothing is cut), for the program's tables and messages. The
// numbers are formatted by the C library exactly as printf would.
#pragma once

#include <string>

namespace vrfb::io {

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// "40 s", "3 min 20 s", "2 h 5 min": a time left, to the second below a
// minute and to the minute above an hour.
std::string durationText(double seconds);

}  // namespace vrfb::io
