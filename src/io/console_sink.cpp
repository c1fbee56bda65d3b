#include "io/console_sink.h"

#include <cstdio>

namespace vrfb::io {

namespace {

// The selection of each thread; set and restored only by ScopedConsoleSink.
thread_local ConsoleSink* selected = nullptr;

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

}  // namespace vrfb::io
