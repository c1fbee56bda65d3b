// Rendering: the picture has the size asked for, and its pixels show each
// element where the scales put it; SVG output is stable and can be inlined.
#include "plot/render.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "io/atomic_file.h"
#include "plot/drawn.h"
#include "plot/figure_file.h"
#include "plot/layout.h"
#include "plot/svg.h"
#include "support/png_image.h"

namespace vrfb::plot {
namespace {

using test::PngImage;
using test::Rgb;
using test::panels;
using test::png;
using test::svg;

// The helpers below recognise these two colours with some slack for antialiasing. Red ink blended
// over the plot area's tint still passes isRed at about 65 % coverage: green is then 249 * 0.35 =
// 87, under 90.
const Color kRed = rgb(0xd00000);
const Color kBlue = rgb(0x0040c0);

bool isRed(const Rgb& c) { return c.r > 180 && c.g < 90 && c.b < 90; }
bool isBlue(const Rgb& c) { return c.b > 150 && c.r < 60 && c.g < 110; }
// An exact match without slack, so a pixel that ink or a translucent band has tinted even slightly
// does not count as plot area.
bool isPlotArea(const Rgb& c) { return c.r == 0xf8 && c.g == 0xf9 && c.b == 0xfc; }

// One panel, both axes fixed to [0, 10], no grid: a thick red diagonal.
Figure diagonal() {
  // Fixed ends make every sampled data point predictable, and with no grid and no legend nothing
  // but the curve lies on the sampled pixels. Other tests change a copy of this figure.
  Figure f;
  f.width = 400;
  f.height = 300;
  Panel p;
  p.x.min = p.y.min = 0;
  p.x.max = p.y.max = 10;
  p.x.grid = p.y.grid = false;
  p.x.label = "x";
  p.y.label = "y";
  p.title = "diagonal";
  p.legend = LegendPosition::None;
  Series s;
  s.x = {0, 10};
  s.y = {0, 10};
  s.color = kRed;
  // Wide enough that a pixel position truncated to whole numbers still falls inside the stroke.
  s.lineWidth = 4;
  p.series.push_back(s);
  f.panels.push_back(p);
  return f;
}

TEST(Render, PngHasTheSizeAskedForAndTheCurveWhereTheScalesPutIt) {
  const Figure f = diagonal();
  // The geometry is in figure units, independent of the image scale, so one layout serves both
  // scales.
  const PanelGeometry g = panels(f).at(0);
  for (double scale : {1.0, 2.0}) {
    const PngImage image = png(f, scale);
    EXPECT_EQ(image.width(), static_cast<int>(400 * scale));
    EXPECT_EQ(image.height(), static_cast<int>(300 * scale));
    auto pixel = [&](double x, double y) {
      // The scale is applied before truncating: truncating first could be off by almost two pixels
      // at scale 2.
      return image.at(static_cast<int>(g.x.toPixel(x) * scale), static_cast<int>(g.y.toPixel(y) * scale));
    };
    for (double v : {1.5, 3.0, 5.0, 7.0, 8.5}) {
      EXPECT_TRUE(isRed(pixel(v, v))) << "on the curve at " << v << ", scale " << scale;
    }
    // Off the curve: the plot area's own tint; outside the plot area: white.
    for (double v : {1.5, 3.0, 7.0, 8.5}) {
      // The mirror image of the diagonal. 5 is left out of the list because (5, 10 - 5) is on the
      // curve itself.
      EXPECT_TRUE(isPlotArea(pixel(v, 10 - v))) << "off the curve at " << v << ", scale " << scale;
    }
    const Rgb margin = image.at(static_cast<int>((g.left + g.width + 5) * scale), static_cast<int>((g.top + 10) * scale));
    EXPECT_EQ(margin.r + margin.g + margin.b, 3 * 255);
  }
}

TEST(Render, ScalesKeepTheirOrientationAndLogAxesPlaceDecadesEvenly) {
  Figure f = diagonal();
  Panel& p = f.panels[0];
  p.x.scale = ScaleKind::Log;
  p.x.min = 1e-12;
  p.x.max = 1e-8;
  // The data must change along with the scale, since the old x = 0 has no place on a log axis.
  p.series[0].x = {1e-12, 1e-8};
  const PanelGeometry g = panels(f).at(0);
  // The axis spans four decades, so 1e-10 is exactly half way; 1e-11 is a quarter of the way,
  // where the line has reached y = 2.5.
  EXPECT_NEAR(g.x.toPixel(1e-10), g.left + g.width / 2, 1e-9);
  EXPECT_NEAR(g.y.toPixel(0), g.top + g.height, 1e-9);  // y grows upward
  const PngImage image = png(f);
  // A straight line from (1e-12, 0) to (1e-8, 10) on a log x axis.
  EXPECT_TRUE(isRed(image.at(static_cast<int>(g.x.toPixel(1e-10)), static_cast<int>(g.y.toPixel(5)))));
  EXPECT_TRUE(isRed(image.at(static_cast<int>(g.x.toPixel(1e-11)), static_cast<int>(g.y.toPixel(2.5)))));
  // The same height measured from the other end: this pixel would be red if the picture were
  // upside down relative to the layout.
  EXPECT_FALSE(isRed(image.at(static_cast<int>(g.x.toPixel(1e-11)), static_cast<int>(g.y.toPixel(7.5)))));
}

TEST(Render, MarkersBandsAndReferenceLinesAppearAsDrawn) {
  Figure f = diagonal();
  Panel& p = f.panels[0];
  p.series.clear();
  Series filled;
  filled.x = {2};
  filled.y = {8};
  filled.line = LineStyle::None;
  filled.marker = Marker::Circle;
  filled.markerSize = 6;
  filled.color = kBlue;
  // A copy keeps the height, size and colour, so the two markers differ only in place and in being
  // hollow.
  Series hollow = filled;
  hollow.x = {4};
  hollow.hollow = true;
  p.series = {filled, hollow};
  Band band;
  band.from = 6;
  band.to = std::numeric_limits<double>::infinity();  // open: to the edge
  // Translucent, so the shade is a mix with the plot area: red about 248 * 0.7 = 174, blue about
  // 252 * 0.7 + 178 * 0.3 = 230. That clears the margin of 40 tested below, while the bare
  // background differs by only 4.
  band.fill = rgb(0x0072b2, 0.3);
  p.bands.push_back(band);
  ReferenceLine dashed;
  dashed.value = 2;
  dashed.color = rgb(0x000000);
  dashed.lineWidth = 2;
  p.lines.push_back(dashed);

  const PanelGeometry g = panels(f).at(0);
  const PngImage image = png(f);
  auto at = [&](double x, double y) {
    return image.at(static_cast<int>(g.x.toPixel(x)), static_cast<int>(g.y.toPixel(y)));
  };
  EXPECT_TRUE(isBlue(at(2, 8)));  // a filled marker is coloured at its centre
  const Rgb centre = at(4, 8);    // a hollow one is white there, coloured at its rim
  EXPECT_EQ(centre.r + centre.g + centre.b, 3 * 255);
  // The marker size acts as a radius: 6 pixels right of the centre is on the outline.
  EXPECT_TRUE(isBlue(image.at(static_cast<int>(g.x.toPixel(4) + 6), static_cast<int>(g.y.toPixel(8)))));

  EXPECT_TRUE(isPlotArea(at(5, 5)));
  for (double x : {6.5, 8.0, 9.9}) {
    const Rgb shaded = at(x, 5);
    EXPECT_FALSE(isPlotArea(shaded)) << x;
    EXPECT_GT(shaded.b, shaded.r + 40) << x;
  }
  // Along the dashed line: dark dashes with gaps of the background between.
  int dark = 0, gaps = 0;
  const int y = static_cast<int>(g.y.toPixel(2));
  // The scan ends at x = 5.5, before the band that starts at 6, where a gap would show the band's
  // shade and not count as plot area.
  for (int x = static_cast<int>(g.left) + 2; x < static_cast<int>(g.x.toPixel(5.5)); ++x) {
    const Rgb c = image.at(x, y);
    // Pixels at the ends of a dash, partly covered, may count as neither dark nor gap, so the
    // limits below are loose lower bounds and not an exact dash pattern.
    if (c.r < 60 && c.g < 60 && c.b < 60) ++dark;
    if (isPlotArea(c)) ++gaps;
  }
  EXPECT_GT(dark, 40);
  EXPECT_GT(gaps, 20);
}

TEST(Render, SharedGroupsGiveTheSameRangeAndFixedEndsWin) {
  Figure f;
  // Panels a and b fill the first row and c wraps to the second, below a; the alignment checks at
  // the end rely on this.
  f.columns = 2;
  Panel a, b, c;
  Series s;
  s.x = {0, 1};
  s.y = {0, 1};
  a.series = {s};
  s.y = {-3, 2};
  b.series = {s};
  c.series = {s};
  s.x = {50, 100};  // points that cannot be drawn do not widen the range
  s.y = {std::nan(""), std::nan("")};
  c.series.push_back(s);
  // The group's range must cover both panels' data, 0 to 1 and -3 to 2. Panel c holds the same
  // curve as b but is in no group, and its lower end is fixed.
  a.yGroup = b.yGroup = 7;
  c.y.min = -10;
  f.panels = {a, b, c};
  const std::vector<PanelGeometry> g = panels(f);
  EXPECT_DOUBLE_EQ(g[0].y.lo(), g[1].y.lo());
  EXPECT_DOUBLE_EQ(g[0].y.hi(), g[1].y.hi());
  // Strictly beyond the data: a free end gets some padding, whereas the fixed end of panel c is
  // exactly -10.
  EXPECT_LT(g[0].y.lo(), -3);
  EXPECT_GT(g[0].y.hi(), 2);
  EXPECT_DOUBLE_EQ(g[2].y.lo(), -10);
  // Panel c's drawable points end at x = 1; had the NaN points counted, the axis would reach 100.
  EXPECT_LT(g[2].x.hi(), 2);
  // The plot areas of one column and of one row line up.
  EXPECT_DOUBLE_EQ(g[0].left, g[2].left);
  EXPECT_DOUBLE_EQ(g[0].top, g[1].top);
}

TEST(Render, PanelsFillRowsOfTheGivenNumberOfColumns) {
  Figure f = diagonal();
  f.height = 600;
  f.columns = 3;
  EXPECT_EQ(panelRows(f), 1);
  // Five panels in three columns: indices 0 to 2 make the first row, 3 and 4 the second.
  f.panels.resize(5, f.panels[0]);
  EXPECT_EQ(panelRows(f), 2);
  const std::vector<PanelGeometry> g = panels(f);
  EXPECT_DOUBLE_EQ(g[3].top, g[4].top);
  EXPECT_GT(g[3].top, g[2].top + g[2].height);  // the second row below the first
  EXPECT_DOUBLE_EQ(g[3].left, g[0].left);
  f.columns = 0;  // taken as one column
  EXPECT_EQ(panelRows(f), 5);
  f.panels.clear();
  EXPECT_EQ(panelRows(f), 0);
}

TEST(Render, ATitleTooLongForItsPanelIsShortenedNotRunIntoTheNext) {
  Figure f = diagonal();
  f.columns = 2;
  // Far wider than the 200 units of one column; the ending also puts multi-byte UTF-8 characters
  // into the text to be shortened.
  f.panels[0].title = std::string(200, 'W') + " ΔSSE/σ²";
  f.panels.push_back(diagonal().panels[0]);
  // Without a title of its own, the second column has no ink above its plot area unless the first
  // title runs into it.
  f.panels[1].title.clear();
  const std::vector<PanelGeometry> g = panels(f);
  const PngImage image = png(f);
  int inked = 0, beyond = 0;
  // Above the plot areas and the top tick labels: the titles.
  for (int y = 0; y < static_cast<int>(g[1].top) - 5; ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const Rgb c = image.at(x, y);
      // Almost white counts as blank, so only visible ink is tallied.
      if (c.r + c.g + c.b >= 3 * 250) continue;
      ++inked;
      if (x >= 200) ++beyond;
    }
  }
  EXPECT_GT(inked, 100);  // the title is there
  EXPECT_EQ(beyond, 0);   // and stays in its own column
}

TEST(Render, SvgIsTheSameForTheSameFigureAndInlinesWithItsOwnIds) {
  Figure f = diagonal();
  f.panels[0].series[0].label = "a <curve> & more";
  // The legend has to be on for the label, with its markup characters, to be drawn at all.
  f.panels[0].legend = LegendPosition::Auto;
  const std::string document = svg(f);
  // Rendering again must not carry over state from an earlier call, such as numbering that
  // continues in the ids.
  EXPECT_TRUE(document == svg(f));
  EXPECT_TRUE(document == svg(f));
  EXPECT_EQ(document.rfind("<?xml", 0), 0u);
  EXPECT_NE(document.find("width=\"400px\" height=\"300px\""), std::string::npos);
  EXPECT_NE(document.find("id=\"glyph"), std::string::npos);  // text comes as glyphs

  // Ids must be unique in an HTML page, so each inlined figure gets a prefix, and every reference
  // to an id has to be renamed with it.
  const std::string inlined = svgForHtml(document, "fig1-", "A \"diagonal\" <line>");
  EXPECT_EQ(inlined.find("<?xml"), std::string::npos);
  EXPECT_EQ(inlined.rfind("<svg", 0), 0u);
  EXPECT_NE(inlined.find("aria-label=\"A &quot;diagonal&quot; &lt;line&gt;\""), std::string::npos);
  // The second pattern finds both forms of reference, href="#name" and url(#name); in both
  // patterns group 1 is the bare name.
  const std::regex ids("id=\"([^\"]*)\""), refs("(?:href=\"#|url\\(#)([^\")]*)");
  std::set<std::string> defined;
  // All ids are collected before any reference is checked, so the order of definition and use in
  // the document does not matter.
  for (auto it = std::sregex_iterator(inlined.begin(), inlined.end(), ids); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ((*it)[1].str().rfind("fig1-", 0), 0u) << (*it)[1];
    defined.insert((*it)[1]);
  }
  int references = 0;
  for (auto it = std::sregex_iterator(inlined.begin(), inlined.end(), refs); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ(defined.count((*it)[1]), 1u) << "dangling reference " << (*it)[1];
    ++references;
  }
  // Without this the loop above would pass on a document in which no reference was found.
  EXPECT_GT(references, 0);
}

// Cairo refuses text that is not UTF-8 and then draws nothing more: such
// text is drawn as shownText() writes it, and the figure draws.
TEST(Render, TextThatIsNotUtf8IsDrawnAsHex) {
  Figure f = diagonal();
  // Three kinds of broken text: a byte that never occurs in UTF-8 (with an escape character after
  // it), a three-byte character cut after two bytes, and a lead byte that is never valid.
  f.title = "run \xff\x1b[31m";
  f.panels[0].title = "stage \xe2\x82";
  f.panels[0].series[0].label = "curve \xc0";
  f.panels[0].legend = LegendPosition::Auto;
  Figure shown = f;
  shown.title = "run \\xFF\\x1B[31m";
  shown.panels[0].title = "stage \\xE2\\x82";
  shown.panels[0].series[0].label = "curve \\xC0";
  // Equality also shows that text already written as hex is drawn as it stands, its backslashes
  // not escaped again.
  EXPECT_TRUE(svg(f) == svg(shown));
  EXPECT_EQ(renderPng(f).error, std::nullopt);
}

// A picture that cannot be made is a message, not an exception, and no file.
TEST(Render, AnImageThatCannotBeMadeIsReportedWithTheStepAndTheReason) {
  // Taken from cairo itself, so the expected text follows the installed library's wording.
  const std::string reason = cairo_status_to_string(CAIRO_STATUS_INVALID_SIZE);
  for (double scale : {0.0, -1.0, 1e6, std::nan("")}) {
    const Rendering r = renderPng(diagonal(), scale);
    EXPECT_EQ(r.error, "making the image: " + reason) << scale;
    EXPECT_TRUE(r.bytes.empty()) << scale;
  }
  const auto target = std::filesystem::temp_directory_path() / "vrfb-never-written.png";
  // The rendering error comes back wrapped in the message for the file.
  EXPECT_EQ(writeFigure(diagonal(), target, Format::Png, 1e6),
            "cannot write \"" + target.string() + "\" (making the image: " + reason + ")");
  EXPECT_FALSE(std::filesystem::exists(target));
}

class FigureFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "vrfb-plot-XXXXXX").string();
    // mkdtemp() fills in the X's in place, so it needs a writable string, and dir_ takes the name
    // only after it succeeded.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(FigureFiles, WriteReplacesWholeAndLeavesNoTemporaryFile) {
  const auto target = dir_ / "figure.svg";
  // Puts an older file in the way, so the next write has to replace existing content. An empty
  // result means success.
  ASSERT_FALSE(io::writeFileAtomically(target, std::string(10000, 'x')).has_value());
  ASSERT_FALSE(writeFigure(diagonal(), target, Format::Svg).has_value());
  ASSERT_FALSE(writeFigure(diagonal(), dir_ / "figure.png", Format::Png, 2).has_value());
  // The size can be compared with a fresh rendering because the same figure gives the same SVG.
  EXPECT_EQ(std::filesystem::file_size(target), svg(diagonal()).size());
  EXPECT_EQ(PngImage::fromFile((dir_ / "figure.png").string()).width(), 800);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    (void)entry;
    ++files;
  }
  // A temporary file left behind would be counted as a third.
  EXPECT_EQ(files, 2);
}

TEST_F(FigureFiles, WritingHandsBackTheBytesItWrote) {
  for (const Format format : {Format::Svg, Format::Png}) {
    const auto target = dir_ / (format == Format::Svg ? "figure.svg" : "figure.png");
    std::string bytes;
    ASSERT_FALSE(writeFigure(diagonal(), target, format, 2, bytes).has_value());
    // Binary mode, so that the bytes are compared without any newline translation.
    std::ifstream in(target, std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Two empty strings would also be equal, so the comparison alone would not prove that anything
    // was written.
    EXPECT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes == written) << target;
  }
}

TEST_F(FigureFiles, FailuresAreReportedWithTheFileAndTheReason) {
  const auto missing = dir_ / "no-such-folder" / "fit.svg";
  EXPECT_EQ(writeFigure(diagonal(), missing, Format::Svg),
            "cannot write \"" + missing.string() + "\" (No such file or directory)");
  // A folder under the target's name lets the content be written but not put in place, hence
  // "cannot replace" and not "cannot write".
  std::filesystem::create_directory(dir_ / "taken.svg");
  std::filesystem::create_directory(dir_ / "taken.svg" / "inside");
  EXPECT_EQ(io::writeFileAtomically(dir_ / "taken.svg", "x"),
            "cannot replace \"" + (dir_ / "taken.svg").string() + "\" (Is a directory)");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    (void)entry;
    ++files;
  }
  // This also shows that the missing parent folder was not created and that the failed replacement
  // left no temporary file.
  EXPECT_EQ(files, 1);  // only the folder in the way
}

}  // namespace
}  // namespace vrfb::plot
