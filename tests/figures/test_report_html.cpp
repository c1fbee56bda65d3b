// The HTML report: well-formed, self-contained, every section in its place,
// the data's text escaped, and parts a run did not compute named as such.
#include "figures/report_html.h"

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "figures/figure_files.h"
#include "plot/shown_text.h"
#include "page_text.h"
#include "synthetic_report.h"

namespace vrfb::figures {
namespace {

using test::count;
using test::section;

// Checks that every element is closed in order (void elements and "/>"
// excepted), attribute quotes close, and text holds no bare "<", ">" or
// "&" that is not a character reference. Returns what is wrong, or "".
std::string wellFormedness(const std::string& html) {
  // Elements in this set never go on the open stack, since they have no end tag. Any element that
  // is not listed, not self-closed and not a style must be closed explicitly.
  static const std::set<std::string> kVoid = {"meta", "br", "hr", "img", "input", "link"};
  std::vector<std::string> open;
  std::size_t i = 0;
  // Accepts decimal and named references. A hexadecimal one such as &#x27; does not match and is
  // reported as a bare &, and a name is not checked against a list of known entities.
  const std::regex reference("&(#[0-9]+|[a-zA-Z]+);");
  while (i < html.size()) {
    const char c = html[i];
    if (c == '&') {
      std::smatch m;
      // The window limits the search to the next 12 characters, "&" and ";" included. The search
      // may match further along, as in "& &lt;" where the match is at position 2, so the position
      // must be 0 for this "&" to count as the start of a reference.
      const std::string rest = html.substr(i, 12);
      if (!std::regex_search(rest, m, reference) || m.position(0) != 0) {
        return "bare & at " + std::to_string(i);
      }
      i += m.length(0);
      continue;
    }
    // Tag handling below moves i past the closing ">", so one met here lies in text.
    if (c == '>') return "bare > at " + std::to_string(i);
    if (c != '<') {
      ++i;
      continue;
    }
    if (html.compare(i, 4, "<!--") == 0) {
      i = html.find("-->", i);
      if (i == std::string::npos) return "unclosed comment";
      i += 3;
      continue;
    }
    // Find the end of the tag, outside quoted attribute values.
    std::size_t end = i + 1;
    // Holds the quote character that opened the current attribute value, or 0 outside one. Only
    // the same character closes the value, so a ">" in title="a > b" does not end the tag and an
    // apostrophe may stand between double quotes.
    char quote = 0;
    for (; end < html.size(); ++end) {
      if (quote) {
        if (html[end] == quote) quote = 0;
        if (html[end] == '<') return "< inside an attribute value at " + std::to_string(end);
      } else if (html[end] == '"' || html[end] == '\'') {
        quote = html[end];
      } else if (html[end] == '>') {
        break;
      }
    }
    // An attribute quote that never closes also ends here, because every later ">" is then taken
    // as part of the value.
    if (end >= html.size()) return "unclosed tag at " + std::to_string(i);
    // The text between the brackets: "/td" for an end tag, "br/" for a self-closed one.
    const std::string tag = html.substr(i + 1, end - i - 1);
    i = end + 1;
    if (tag[0] == '!') continue;  // <!DOCTYPE html>
    if (tag[0] == '/') {
      const std::string name = tag.substr(1);
      // Only the innermost open element may be closed, so "<b><i></b></i>" fails at "</b>". The
      // stack must be tested for emptiness before back() is read.
      if (open.empty() || open.back() != name) {
        return "</" + name + "> closes <" + (open.empty() ? std::string("nothing") : open.back()) + ">";
      }
      open.pop_back();
      continue;
    }
    // Without attributes nothing is found and substr takes the whole tag. "section id=..." gives
    // "section" and "br/" gives "br".
    const std::string name = tag.substr(0, tag.find_first_of(" \n\t/"));
    if (tag.back() == '/' || kVoid.count(name)) continue;
    if (name == "style") {  // raw text up to its end tag
      // Style sheets may hold ">" or "&", which the text checks above would reject. The element is
      // never pushed, so its end tag has to be skipped as well, which is the 8 characters of
      // "</style>".
      const std::size_t close = html.find("</style>", i);
      if (close == std::string::npos) return "unclosed style";
      i = close + 8;
      continue;
    }
    open.push_back(name);
  }
  // Names the innermost element left open, the last one pushed.
  if (!open.empty()) return "<" + open.back() + "> never closed";
  return "";
}

TEST(ReportHtml, IsWellFormedWithEverySectionInItsPlace) {
  const std::string html = reportHtml(test::syntheticReport());
  EXPECT_EQ(wellFormedness(html), "");
  // With a start position of 0, rfind can match only at the very beginning, so this is a
  // starts-with test.
  EXPECT_EQ(html.rfind("<!DOCTYPE html>\n<html lang=\"en\">", 0), 0u);
  std::size_t last = 0;
  for (const char* id : {"summary", "figures", "correlation", "multistart", "provenance"}) {
    const std::size_t at = html.find("<section id=\"" + std::string(id) + "\">");
    // Must stop the test: npos is larger than any position, so it would pass the order check and
    // then fail it for each later section.
    ASSERT_NE(at, std::string::npos) << id;
    EXPECT_GT(at, last) << id << " out of order";
    last = at;
  }
  const std::string figures = section(html, "figures");
  for (const char* figure : {"id=\"figure-fit\" data-panel-rows=\"2\"", "id=\"figure-profiles\" data-panel-rows=\"2\"",
                             "id=\"figure-multistart\" data-panel-rows=\"1\"", "id=\"figure-trace\" data-panel-rows=\"1\""}) {
    EXPECT_NE(figures.find(figure), std::string::npos) << figure;
  }
  // Counted over the whole page, so a picture outside the figures section would also show up here.
  EXPECT_EQ(count(html, "<svg "), 4u);
  EXPECT_EQ(count(html, "<figcaption>"), 4u);
}

TEST(ReportHtml, NeedsNothingFromElsewhere) {
  const std::string html = reportHtml(test::syntheticReport());
  for (const char* outside : {"<script", "<link", "src=", "@import", "url(http", "<iframe", "<object"}) {
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  }
  // The only addresses are the namespace names of the inline pictures.
  std::size_t addresses = 0;
  for (std::size_t at = html.find("http"); at != std::string::npos; at = html.find("http", at + 1)) {
    // 13 characters is the length of xmlns:xlink=" and so the longest prefix needed. The shorter
    // xmlns=" sits at the end of the same window, which is why it is searched for and not compared
    // from the start.
    const std::string before = html.substr(at - 13, 13);
    EXPECT_TRUE(before.find("xmlns=\"") != std::string::npos || before.find("xmlns:xlink=\"") != std::string::npos)
        << html.substr(at - 20, 60);
    ++addresses;
  }
  // Each of the four pictures declares two namespaces, xmlns and xmlns:xlink.
  EXPECT_EQ(addresses, 2u * 4u);
}

TEST(ReportHtml, IdsAreUniqueAndEveryReferenceFindsItsOwnFigure) {
  const std::string html = reportHtml(test::syntheticReport());
  // The leading white space keeps attributes that merely end in "id", such as data-id, from
  // matching. References are taken from href="#..." and url(#...), and the captured name stops at
  // the quote or the parenthesis.
  const std::regex ids("\\sid=\"([^\"]*)\""), refs("(?:href=\"#|url\\(#)([^\")]*)");
  std::set<std::string> defined;
  // Inline pictures share one set of ids with the page, so a repeated id would make a reference in
  // one figure resolve to another. All ids are collected before references are checked, because a
  // reference may come before its target.
  for (auto it = std::sregex_iterator(html.begin(), html.end(), ids); it != std::sregex_iterator(); ++it) {
    EXPECT_TRUE(defined.insert((*it)[1]).second) << "id used twice: " << (*it)[1];
  }
  for (auto it = std::sregex_iterator(html.begin(), html.end(), refs); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ(defined.count((*it)[1]), 1u) << "dangling reference " << (*it)[1];
  }
  EXPECT_GT(defined.size(), 100u);  // glyphs and clips of four figures
}

TEST(ReportHtml, EscapesTheTextOfTheData) {
  FitReportData d = test::syntheticReport();
  d.summary.coefficients[0].name = "D<V2+>";
  d.summary.stopReason = "a & b";
  const std::string html = reportHtml(d);
  EXPECT_EQ(wellFormedness(html), "");
  // This text and the options below it are not set in this test; they come from the synthetic
  // report, which already carries markup characters.
  EXPECT_NE(html.find("at its upper bound &lt;check &quot;bounds.txt&quot; &amp; widen it&gt;"), std::string::npos);
  EXPECT_NE(html.find("--report &quot;out &amp; &lt;run&gt;&quot;"), std::string::npos);
  EXPECT_NE(html.find("<td>D&lt;V2+&gt;</td>"), std::string::npos);
  EXPECT_NE(html.find("<dd>a &amp; b</dd>"), std::string::npos);
  // The raw forms must be absent too, since a text shown in several places could be escaped in
  // only one of them.
  EXPECT_EQ(html.find("<check"), std::string::npos);
  EXPECT_EQ(html.find("<V2+>"), std::string::npos);
}

// Text from the data as the program's messages show it: control bytes and
// bytes that are not UTF-8 as \xNN, UTF-8 kept; nothing raw reaches the
// page. A report folder named $'ctl\x01\x1b[31m\x7f' came through raw.
TEST(ReportHtml, ShowsControlBytesAndBytesThatAreNotUtf8AsInMessages) {
  FitReportData d = test::syntheticReport();
  d.provenance.options = "--report ctl\x01\x1b[31m\x7f";
  d.provenance.inputs[0].first = "out\xff/Voltage data.txt";
  // 0xE2 opens a three-byte sequence, so these two bytes are incomplete and each is shown as \xNN,
  // while the valid σ before them is kept.
  d.summary.stopReason = "σ below \xe2\x82";  // a cut character
  d.summary.warnings.push_back("a line\nforged <b>");
  const std::string html = reportHtml(d);
  EXPECT_EQ(wellFormedness(html), "");
  EXPECT_NE(html.find("<dd><code>--report ctl\\x01\\x1B[31m\\x7F</code></dd>"), std::string::npos);
  EXPECT_NE(html.find("<td>out\\xFF/Voltage data.txt</td>"), std::string::npos);
  EXPECT_NE(html.find("<dd>σ below \\xE2\\x82</dd>"), std::string::npos);
  EXPECT_NE(html.find("<li>a line\\x0Aforged &lt;b&gt;</li>"), std::string::npos);
  // No control byte anywhere but the page's own line ends, and nothing but
  // valid UTF-8.
  std::string page = html;
  // shownText would rewrite line feeds, so the page's own are blanked first. That would also hide
  // a raw one from the data, which the check on the forged warning above covers.
  std::replace(page.begin(), page.end(), '\n', ' ');
  // Text that needs no rewriting comes back unchanged, so equality means that nothing raw is left.
  EXPECT_TRUE(plot::shownText(page) == page);
}

TEST(ReportHtml, SummaryTablesAndProvenanceShowTheNumbers) {
  const std::string html = reportHtml(test::syntheticReport());
  const std::string summary = section(html, "summary");
  EXPECT_NE(summary.find("<div class=\"warnings\">"), std::string::npos);
  EXPECT_EQ(count(summary, "<li>"), 2u);
  EXPECT_NE(summary.find("<td class=\"num\">5.100×10⁻¹¹</td>"), std::string::npos);
  EXPECT_NE(summary.find("1.47×10⁻¹¹ – open"), std::string::npos);  // the open profile interval
  EXPECT_NE(summary.find("<dd>1.01 mV</dd>"), std::string::npos);
  EXPECT_NE(summary.find("<dd>164</dd>"), std::string::npos);
  EXPECT_NE(summary.find("<dd>6.64000×10⁻⁷</dd>"), std::string::npos);
  EXPECT_EQ(count(summary, "<strong>yes</strong>"), 1u);

  const std::string correlation = section(html, "correlation");
  // One coloured cell for each entry of the 5 by 5 matrix.
  EXPECT_EQ(count(correlation, "<td class=\"num\" style=\"background:#"), 25u);
  EXPECT_NE(correlation.find("background:#b2182b;color:#ffffff\">1.00</td>"), std::string::npos);

  const std::string starts = section(html, "multistart");
  EXPECT_NE(starts.find("9 starts, 2 distinct minima."), std::string::npos);
  EXPECT_EQ(count(starts, "<span class=\"swatch\""), 9u);
  // Sorted by objective: the second minimum's starts come last.
  EXPECT_LT(starts.find("6.64465×10⁻⁷"), starts.find("2.14200×10⁻⁶"));

  const std::string provenance = section(html, "provenance");
  EXPECT_NE(provenance.find("<td>Voltage data.txt</td><td><code>3f5a0c8e"), std::string::npos);
  EXPECT_NE(provenance.find("<td class=\"num\">0.412 s</td>"), std::string::npos);
}

TEST(ReportHtml, PartsNotComputedAreNamedInTheirPlace) {
  FitReportData d = test::syntheticReport();
  d.profiles.clear();
  d.multistart.clear();
  d.trace.clear();
  d.correlation.clear();
  d.summary.sigma2.reset();
  d.summary.warnings.clear();
  const std::string html = reportHtml(d);
  EXPECT_EQ(wellFormedness(html), "");
  for (const char* id : {"summary", "figures", "correlation", "multistart", "provenance"}) {
    EXPECT_NE(html.find("<section id=\"" + std::string(id) + "\">"), std::string::npos) << id;
  }
  // Only the fit is still drawn, in line with the file names expected below.
  EXPECT_EQ(count(html, "<svg "), 1u);
  EXPECT_NE(html.find("Profiles were not computed"), std::string::npos);
  EXPECT_NE(html.find("No correlation matrix was computed"), std::string::npos);
  EXPECT_NE(html.find("<div class=\"ok\">No warnings.</div>"), std::string::npos);
  EXPECT_EQ(html.find("σ² (noise variance)"), std::string::npos);
  // The vectors are compared in order, so the page must come last, after the pictures.
  EXPECT_EQ(reportFileNames(d), (std::vector<std::string>{"fit.svg", "fit.png", "report.html"}));
  // Nothing at all: still a page, with every section.
  const std::string bare = reportHtml(FitReportData{});
  EXPECT_EQ(wellFormedness(bare), "");
  EXPECT_NE(bare.find("<section id=\"provenance\">"), std::string::npos);
  EXPECT_EQ(reportFileNames(test::syntheticReport()),
            (std::vector<std::string>{"fit.svg", "fit.png", "profiles.svg", "multistart.svg", "trace.svg",
                                      "report.html"}));
}

TEST(ReportHtml, ValuesAreWrittenPlainlyNearOneAndWithAPowerOfTenOtherwise) {
  struct Case {
    double v;
    int digits;
    const char* text;
  };
  // The digits are significant digits. 9.9996e-11 at 3 digits rounds up to 10.0, which must carry
  // into the exponent as 1.00×10⁻¹⁰. Trailing zeros are kept, as in −0.50, zero is a plain "0",
  // and the minus is the typographic sign, not a hyphen.
  const Case cases[] = {
      {5.95443317e-11, 3, "5.95×10⁻¹¹"}, {9.9996e-11, 3, "1.00×10⁻¹⁰"}, {-2.5e-7, 2, "−2.5×10⁻⁷"},
      {1.0064, 3, "1.01"},               {0.0123, 2, "0.012"},         {1234.6, 4, "1235"},
      {12345, 3, "1.23×10⁴"},            {0, 3, "0"},                  {-0.5, 2, "−0.50"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatValue(c.v, c.digits), c.text) << c.v;
  EXPECT_EQ(formatValue(std::nan(""), 3), "NaN");
}

}  // namespace
}  // namespace vrfb::figures
