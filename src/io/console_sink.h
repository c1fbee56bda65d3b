// Where console text goes: standard output, unless the calling thread has
// chosen a sink of its own.
//
// Everything the numerical libraries write to the console while they compute
// (the integrator's messages, its "All zero matrix", the
// simulation's failure-code lines) goes through writeConsole(). A caller that
// wants that text elsewhere (collected per task, so that tasks running side
// by side still print in a fixed order, or sent to standard error) selects a
// sink for its thread with a ScopedConsoleSink:
//
//   io::TextSink captured;
//   {
//     io::ScopedConsoleSink scope(captured);   // this thread only
//     ... computation ...
//   }
//   std::fputs(captured.text().c_str(), stdout);
//
// The selection belongs to the thread that made it and ends with the scope,
// which restores the previous selection (scopes nest). Other threads are not
// affected, so no locking is needed; a sink is written by one thread only.
//
// Lines meant for standard error while a computation runs (its notices and
// its progress) go through writeErrorLine(), which a thread can send to a
// sink of its own the same way (ScopedErrorSink): a batch of runs side by
// side keeps each run's notices with that run.
#pragma once

#include <string>
#include <string_view>

namespace vrfb::io {

// A destination of console text: whole lines, each ending with a line end.
class ConsoleSink {
 public:
  virtual void write(std::string_view text) = 0;

 protected:
  ~ConsoleSink() = default;
};

// A sink that keeps what it is given, in order.
class TextSink final : public ConsoleSink {
 public:
  void write(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

// Selects `sink` for the calling thread while the scope lives.
class ScopedConsoleSink {
 public:
  explicit ScopedConsoleSink(ConsoleSink& sink);
  ~ScopedConsoleSink();
  ScopedConsoleSink(const ScopedConsoleSink&) = delete;
  ScopedConsoleSink& operator=(const ScopedConsoleSink&) = delete;

 private:
  ConsoleSink* previous_;
};

// The sink selected for the calling thread; nullptr when none is.
ConsoleSink* selectedConsoleSink();

// Writes text to the calling thread's sink, or to standard output (C stdio
// `stdout`) when it has none.
void writeConsole(std::string_view text);

// Selects `sink` for the lines writeErrorLine() writes on the calling
// thread while the scope lives.
class ScopedErrorSink {
 public:
  explicit ScopedErrorSink(ConsoleSink& sink);
  ~ScopedErrorSink();
  ScopedErrorSink(const ScopedErrorSink&) = delete;
  ScopedErrorSink& operator=(const ScopedErrorSink&) = delete;

 private:
  ConsoleSink* previous_;
};

// Writes `line` and a line end to the calling thread's error sink, or, when
// it has none, to standard error after standard output has been flushed (so
// that the two keep their order on a terminal).
void writeErrorLine(std::string_view line);

}  // namespace vrfb::io
