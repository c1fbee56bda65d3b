#include "io/text_format.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace vrfb::io {

std::string format(const char* pattern, ...) {
  // Measured first, then written into a string of that length: the one
  // buffer is the result itself.
  va_list args;
  va_start(args, pattern);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, pattern, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, pattern, again);
  }
  va_end(again);
  return text;
}

std::string durationText(double seconds) {
  const long s = std::lround(std::max(seconds, 0.0));
  if (s < 60) return format("%ld s", s);
  if (s < 3600) return format("%ld min %ld s", s / 60, s % 60);
  return format("%ld h %ld min", s / 3600, (s % 3600) / 60);
}

}  // namespace vrfb::io
