// Text from data made fit to show: controls and bytes that are not valid
// UTF-8 as \xNN, every valid character kept.
#include "plot/shown_text.h"

#include <string>

#include <gtest/gtest.h>

#include "plot/svg.h"

namespace vrfb::plot {
namespace {

TEST(ShownText, ControlsAndBytesThatAreNotUtf8AreWrittenAsHex) {
  struct Case {
    const char* what;
    std::string text, shown;
  };
  // Every byte of a bad sequence gets its own escape, and reading resumes at the next byte, so the
  // x after a cut character survives. The no-break space, U+00A0, is kept although it directly
  // follows the escaped range. The literal before 31m is split because a hex escape in C++ takes
  // all hex digits that follow it.
  const Case cases[] = {
      {"ASCII", "D(V2+) at 1.5 <V>", "D(V2+) at 1.5 <V>"},
      {"UTF-8 of two, three and four bytes", "ΔSSE/σ² → 5 €, 😀, \xc2\xa0", "ΔSSE/σ² → 5 €, 😀, \xc2\xa0"},
      {"control bytes", "ctl\x01\x1b[31m\x7f", "ctl\\x01\\x1B[31m\\x7F"},
      {"a line end and a tab", "a\nb\tc", "a\\x0Ab\\x09c"},
      {"a byte that is never UTF-8", "out\xff", "out\\xFF"},
      {"a stray continuation byte", "a\x80z", "a\\x80z"},
      {"a character cut short", "\xe2\x82", "\\xE2\\x82"},
      {"a character cut by another", "\xe2\x82x", "\\xE2\\x82x"},
      {"an overlong form", "\xc0\xaf\xe0\x80\xaf", "\\xC0\\xAF\\xE0\\x80\\xAF"},
      {"a surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"a control character of U+0080 to U+009F", "\xc2\x9b" "31m", "\\xC2\\x9B" "31m"},
      {"nothing", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(shownText(c.text), c.shown) << c.what;
}

TEST(ShownText, EscapingForXmlShowsTheTextFirst) {
  EXPECT_EQ(escapeXml("a<b>&\"c\" 'd' ΔSSE/σ²"), "a&lt;b&gt;&amp;&quot;c&quot; &#39;d&#39; ΔSSE/σ²");
  // Raw control bytes are not allowed in XML 1.0, so they become visible text while the markup
  // characters around them become entities.
  EXPECT_EQ(escapeXml("\x1b<\xff>"), "\\x1B&lt;\\xFF&gt;");
}

}  // namespace
}  // namespace vrfb::plot
