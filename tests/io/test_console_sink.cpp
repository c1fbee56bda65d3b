// The console sink: a thread's selection takes its console lines, scopes
// nest and restore, and other threads keep their own selection.
#include "io/console_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "io/free_format.h"
#include "support/capture.h"

namespace vrfb::io {
namespace {

TEST(ConsoleSink, ScopesSelectTheSinkOfTheirThreadAndRestoreTheOneBefore) {
  TextSink outer, inner, other;
  const std::string out = test::captureStdout([&] {
    EXPECT_EQ(selectedConsoleSink(), nullptr);
    writeLine({"before"});
    {
      ScopedConsoleSink a(outer);
      writeLine({"outer", 1});
      {
        ScopedConsoleSink b(inner);
        EXPECT_EQ(selectedConsoleSink(), &inner);
        writeLine({"inner", 2.5});
        // Another thread has no selection of its own, then its own sink.
        std::thread([&] {
          writeLine({"other thread"});
          ScopedConsoleSink c(other);
          writeConsole("raw text\n");
        }).join();
      }
      writeConsole("outer again\n");
    }
    EXPECT_EQ(selectedConsoleSink(), nullptr);
    writeLine({"after"});
  });
  EXPECT_EQ(out, " before\n other thread\n after\n");
  EXPECT_EQ(outer.text(), " outer            1\nouter again\n");
  EXPECT_EQ(inner.text(), " inner       2.50000000000000\n");
  EXPECT_EQ(other.text(), "raw text\n");
  outer.clear();
  EXPECT_EQ(outer.text(), "");
}

}  // namespace
}  // namespace vrfb::io
