/*
 * Routes console text and error lines through two separate per-thread pointers, null meaning the
 * standard streams. Each scope saves the earlier pointer and restores it at its end, so scopes
 * must end in reverse order.
 */
#include "io/console_sink.h"

#include <cstdio>
#include <string>

namespace vrfb::io {

namespace {

// The selection of each thread; set and restored only by ScopedConsoleSink.
thread_local ConsoleSink* selected = nullptr;
// The same for writeErrorLine(), set only by ScopedErrorSink.
thread_local ConsoleSink* selectedForErrors = nullptr;

}  // namespace

ScopedConsoleSink::ScopedConsoleSink(ConsoleSink& sink) : previous_(selected) {
  selected = &sink;
}

ScopedConsoleSink::~ScopedConsoleSink() { selected = previous_; }

ConsoleSink* selectedConsoleSink() { return selected; }

void writeConsole(std::string_view text) {
  if (selected != nullptr) {
    selected->write(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}

ScopedErrorSink::ScopedErrorSink(ConsoleSink& sink) : previous_(selectedForErrors) {
  selectedForErrors = &sink;
}

ScopedErrorSink::~ScopedErrorSink() { selectedForErrors = previous_; }

void writeErrorLine(std::string_view line) {
  if (selectedForErrors != nullptr) {
    // Joined first, so that the sink gets the line and its end in one write.
    std::string text(line);
    text += '\n';
    selectedForErrors->write(text);
    return;
  }
  std::fflush(stdout);
  // The precision bounds the read, as a string_view need not end in a null byte.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace vrfb::io
