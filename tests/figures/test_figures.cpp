// The figures built from report data: what goes into which panel, where it
// lands in the picture, and writing them all into a folder.
#include "figures/figures.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "figures/report_files.h"
#include "figures/report_html.h"
#include "plot/render.h"
#include "support/png_image.h"
#include "synthetic_report.h"

namespace vrfb::figures {
namespace {

namespace fs = std::filesystem;
using test::PngImage;

const plot::Series* findSeries(const plot::Panel& p, const std::string& label) {
  for (const plot::Series& s : p.series) {
    if (s.label == label) return &s;
  }
  return nullptr;
}

TEST(FitFigure, StagesSideBySideWithTheirResidualsBelowOnOneScale) {
  const FitReportData d = test::syntheticReport();
  const plot::Figure f = fitFigure(d);
  ASSERT_EQ(f.panels.size(), 4u);
  EXPECT_EQ(f.columns, 2);
  EXPECT_EQ(f.panels[0].title, "Stage 1: charge");
  EXPECT_EQ(f.panels[1].title, "Stage 2: discharge");
  // Residual panels: one symmetric scale for both.
  EXPECT_EQ(f.panels[2].y.min, f.panels[3].y.min);
  EXPECT_EQ(f.panels[2].y.max, f.panels[3].y.max);
  EXPECT_EQ(*f.panels[2].y.min, -*f.panels[2].y.max);
  // Each column shares its time axis.
  EXPECT_EQ(f.panels[0].xGroup, f.panels[2].xGroup);
  EXPECT_NE(f.panels[0].xGroup, f.panels[1].xGroup);

  const plot::Series* simulated = findSeries(f.panels[0], "simulated");
  const plot::Series* measured = findSeries(f.panels[0], "measured");
  ASSERT_TRUE(simulated && measured);
  EXPECT_EQ(simulated->y.size(), 100u);
  EXPECT_TRUE(std::isnan(simulated->y[82]));  // beyond the stage's end
  EXPECT_EQ(measured->x.size(), 84u);         // rows without a measurement are left out
  EXPECT_EQ(findSeries(f.panels[0], "measured, not counted"), nullptr);
  const plot::Series* hollow = findSeries(f.panels[1], "measured, not counted");
  ASSERT_NE(hollow, nullptr);
  EXPECT_TRUE(hollow->hollow);
  EXPECT_EQ(hollow->x, (std::vector<double>{100.0, 120.0}));
  // The two rows measured past the simulated end are named, not plotted.
  EXPECT_NE(f.panels[2].title.find("2 rows past the simulated end"), std::string::npos);
  EXPECT_EQ(f.panels[3].title, "residuals");
  EXPECT_EQ(f.panels[0].lines.at(0).value, 1.7);
  EXPECT_EQ(f.panels[0].lines.at(0).style, plot::LineStyle::Dashed);
}

TEST(FitFigure, PictureShowsTheCurveAndTheResidualsWhereTheValuesAre) {
  const FitReportData d = test::syntheticReport();
  const plot::Figure f = fitFigure(d);
  const std::vector<plot::PanelGeometry> g = plot::layout(f);
  const double scale = 2;
  const PngImage image = PngImage::fromBytes(plot::renderPng(f, scale));
  ASSERT_EQ(image.width(), 2080);
  ASSERT_EQ(image.height(), 1280);
  auto at = [&](const plot::PanelGeometry& p, double x, double y) {
    return image.at(static_cast<int>(std::lround(p.x.toPixel(x) * scale)),
                    static_cast<int>(std::lround(p.y.toPixel(y) * scale)));
  };
  for (int stage = 0; stage < 2; ++stage) {
    for (int row : {10, 40, 70}) {
      const FitRow& r = d.stages[stage].rows[row];
      // On the curve: the simulated line over the measured point, both coloured.
      EXPECT_GT(at(g[stage], r.time, *r.simulated).saturation(), 100) << stage << " " << row;
      // 50 mV above it: nothing but the plot area or a grid line.
      EXPECT_LT(at(g[stage], r.time, *r.simulated + 0.05).saturation(), 10) << stage << " " << row;
      // The residual's marker in the panel below.
      const test::Rgb res = at(g[2 + stage], r.time, r.residual * 1e3);
      EXPECT_GT(res.b, 150) << stage << " " << row;
      EXPECT_LT(res.r, 60) << stage << " " << row;
    }
  }
}

TEST(ProfilesFigure, OnePanelPerCoefficientWithIntervalThresholdAndOpenEnds) {
  const FitReportData d = test::syntheticReport();
  const std::optional<plot::Figure> f = profilesFigure(d);
  ASSERT_TRUE(f.has_value());
  ASSERT_EQ(f->panels.size(), 5u);
  EXPECT_EQ(f->columns, 3);
  for (std::size_t k = 0; k < 5; ++k) {
    const plot::Panel& p = f->panels[k];
    EXPECT_EQ(p.title, d.profiles[k].coefficient);
    EXPECT_EQ(p.x.scale, plot::ScaleKind::Log);
    ASSERT_EQ(p.bands.size(), 1u);
    EXPECT_DOUBLE_EQ(p.bands[0].from, *d.profiles[k].interval.low);
    EXPECT_EQ(p.lines.at(0).value, 3.84);
    EXPECT_EQ(p.lines.at(1).value, d.profiles[k].estimate);
    const bool open = k == 3;
    EXPECT_EQ(p.notes.size(), open ? 1u : 0u) << k;
    if (open) {
      EXPECT_TRUE(std::isinf(p.bands[0].to));  // shaded to the edge
      EXPECT_EQ(p.notes[0].text, "open →");
    } else {
      EXPECT_DOUBLE_EQ(p.bands[0].to, *d.profiles[k].interval.high);
    }
  }
}

TEST(MultistartFigure, SortedObjectivesOneColourPerMinimum) {
  const FitReportData d = test::syntheticReport();
  const std::optional<plot::Figure> f = multistartFigure(d);
  ASSERT_TRUE(f.has_value());
  const plot::Panel& p = f->panels.at(0);
  EXPECT_EQ(p.y.scale, plot::ScaleKind::Log);
  const plot::Series* first = findSeries(p, "minimum 1 (6 starts)");
  const plot::Series* second = findSeries(p, "minimum 2 (3 starts)");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->x, (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(second->x, (std::vector<double>{7, 8, 9}));
  EXPECT_NE(first->color.r, second->color.r);
  const std::vector<double>& all = p.series.at(0).y;
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
}

TEST(MultistartFigure, StartsWithTheSameObjectiveKeepTheirOrder) {
  FitReportData d;
  for (int s = 0; s < 4; ++s) {
    StartResult r;
    r.start = s;
    r.objective = s == 2 ? 1e-7 : 5e-7;
    d.multistart.push_back(r);
  }
  std::vector<int> order;
  for (const StartResult& r : startsByObjective(d)) order.push_back(r.start);
  EXPECT_EQ(order, (std::vector<int>{2, 0, 1, 3}));
  const std::optional<plot::Figure> f = multistartFigure(d);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->panels.at(0).series.at(0).y, (std::vector<double>{1e-7, 5e-7, 5e-7, 5e-7}));
  EXPECT_NE(findSeries(f->panels.at(0), "minimum 1 (4 starts)"), nullptr);
}

// Failed starts (the penalty of a failed SQP fit, or no number at all from a
// failed least-squares fit) come after every start that reached a minimum,
// in their own order; the figure leaves them out and the table says
// "failed" for them. Without any start that reached a minimum there is no
// figure (nor file).
TEST(MultistartFigure, FailedStartsComeLastAndAreNotDrawnAsAMinimum) {
  FitReportData d;
  const struct {
    double objective;
    int group;
  } starts[] = {{1e13, kFailedStart}, {5e-7, 1}, {NAN, kFailedStart}, {1e-7, 0}, {NAN, 0}};
  for (int s = 0; s < 5; ++s) {
    StartResult r;
    r.start = s;
    r.objective = starts[s].objective;
    r.group = starts[s].group;
    d.multistart.push_back(r);
  }
  std::vector<int> order;
  for (const StartResult& r : startsByObjective(d)) order.push_back(r.start);
  EXPECT_EQ(order, (std::vector<int>{3, 1, 0, 2, 4}));
  const std::optional<plot::Figure> f = multistartFigure(d);
  ASSERT_TRUE(f.has_value());
  const plot::Panel& p = f->panels.at(0);
  EXPECT_EQ(p.series.at(0).y, (std::vector<double>{1e-7, 5e-7}));
  EXPECT_NE(findSeries(p, "minimum 1 (1 start)"), nullptr);
  EXPECT_NE(findSeries(p, "minimum 2 (1 start)"), nullptr);
  EXPECT_EQ(p.series.size(), 3u);
  const std::string html = reportHtml(d);
  EXPECT_NE(html.find("<td>failed</td>"), std::string::npos) << html;

  for (StartResult& r : d.multistart) r.group = kFailedStart;
  EXPECT_FALSE(multistartFigure(d).has_value());
  EXPECT_EQ(reportFileNames(d), (std::vector<std::string>{"fit.svg", "fit.png", "report.html"}));
}

TEST(Figures, OptionalFiguresAreLeftOutWithoutTheirData) {
  FitReportData d = test::syntheticReport();
  const std::optional<plot::Figure> trace = traceFigure(d);
  ASSERT_TRUE(trace.has_value());
  EXPECT_EQ(trace->panels.at(0).y.scale, plot::ScaleKind::Log);
  EXPECT_EQ(trace->panels.at(0).series.at(0).y, d.trace);
  d.profiles.clear();
  d.multistart.clear();
  d.trace.clear();
  EXPECT_FALSE(profilesFigure(d).has_value());
  EXPECT_FALSE(multistartFigure(d).has_value());
  EXPECT_FALSE(traceFigure(d).has_value());
}

class ReportFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "vrfb-figures-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
  }
  void TearDown() override { fs::remove_all(root_); }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path root_;
};

TEST_F(ReportFolder, WritesEveryFileIntoANewFolderTheSameEachTime) {
  const FitReportData d = test::syntheticReport();
  const fs::path a = root_ / "new" / "report", b = root_ / "again";
  ASSERT_EQ(writeFigures(a, d), std::nullopt);
  ASSERT_EQ(writeFigures(b, d), std::nullopt);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(a)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = reportFileNames(d);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);  // and no temporary files
  for (const std::string& name : expected) {
    EXPECT_TRUE(read(a / name) == read(b / name)) << name << " differs between two writes";
  }
  EXPECT_EQ(PngImage::fromFile((a / "fit.png").string()).width(), 2080);
  EXPECT_EQ(read(a / "report.html"), reportHtml(d));
}

TEST_F(ReportFolder, ThePageShowsTheDrawingsOfTheFilesBesideIt) {
  const FitReportData d = test::syntheticReport();
  ASSERT_EQ(writeFigures(root_, d), std::nullopt);
  const std::string page = read(root_ / "report.html");
  const std::pair<const char*, const char*> figures[] = {{"fit", "Measured and simulated voltages"},
                                                         {"profiles", "Profiles"},
                                                         {"multistart", "Multi-start"},
                                                         {"trace", "Convergence"}};
  for (const auto& [id, heading] : figures) {
    const std::string svg = read(root_ / (std::string(id) + ".svg"));
    ASSERT_FALSE(svg.empty()) << id;
    EXPECT_NE(page.find(plot::svgForHtml(svg, std::string(id) + "-", heading)), std::string::npos) << id;
  }
}

TEST_F(ReportFolder, AFileInThePlaceOfTheFolderIsReported) {
  const fs::path file = root_ / "taken";
  std::ofstream(file) << "x";
  EXPECT_EQ(writeFigures(file, test::syntheticReport()),
            "cannot write the report into \"" + file.string() + "\" (it is a file, not a folder)");
  EXPECT_EQ(writeFigures(file / "below", test::syntheticReport()).value_or("").rfind("cannot make the folder", 0), 0u);
  EXPECT_EQ(read(file), "x");
}

}  // namespace
}  // namespace vrfb::figures
