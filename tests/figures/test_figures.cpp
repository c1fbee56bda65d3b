// The figures built from report data: what goes into which panel, where it
// lands in the picture, and writing them all into a folder.
#include "figures/figures.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "figures/figure_files.h"
#include "figures/report_html.h"
#include "plot/drawn.h"
#include "plot/layout.h"
#include "plot/svg.h"
#include "support/png_image.h"
#include "page_text.h"
#include "synthetic_report.h"

namespace vrfb::figures {
namespace {

namespace fs = std::filesystem;
using test::count;
using test::PngImage;
using test::section;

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
  const std::vector<plot::PanelGeometry> g = test::panels(f);
  const double scale = 2;
  const PngImage image = test::png(f, scale);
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

// Three rows, and stage two ends at its first row, on its cut-off voltage:
// the data of its voltage panel span one unit in the last place.
FitReportData stageEndingOnItsCutoff() {
  FitReportData d;
  const double cutoff = static_cast<double>(0.8f);
  for (int st = 0; st < 2; ++st) {
    StageFit stage;
    stage.name = st == 0 ? "Stage 1: charge" : "Stage 2: discharge";
    stage.cutoffVoltage = st == 0 ? static_cast<double>(1.7f) : cutoff;
    for (int i = 1; i <= 3; ++i) {
      FitRow row;
      row.time = (st == 0 ? 24.0 : 20.0) * i;
      if (st == 0) {
        row.measured = 1.3 + 0.01 * i;
        row.simulated = 1.3 + 0.0101 * i;
        row.residual = *row.measured - *row.simulated;
      } else if (i == 1) {
        row.simulated = std::nextafter(cutoff, 0.0);
      }
      stage.rows.push_back(row);
    }
    d.stages.push_back(stage);
  }
  return d;
}

// Such a range once ran the tick loop past 2^53 steps (16.8 GB, then
// bad_alloc). The figures are written in a child process with a time limit
// and, outside the sanitizer builds (whose shadow memory needs the address
// space), a memory limit of 2 GiB.
TEST(FitFigure, ARangeOfOneUlpDrawsInNormalTimeAndMemory) {
  const FitReportData d = stageEndingOnItsCutoff();
  std::string templ = (fs::temp_directory_path() / "vrfb-figures-XXXXXX").string();
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const fs::path dir = templ;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(60);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const rlimit memory{2UL << 30, 2UL << 30};
    ::setrlimit(RLIMIT_AS, &memory);
#endif
    ::_exit(writeFigures(dir, d) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                              : "exit status " + std::to_string(WEXITSTATUS(status)));
  EXPECT_TRUE(fs::exists(dir / "report.html"));
  fs::remove_all(dir);

  // The voltage panel of stage two shows ±10 % about the value, its time
  // axis ±10 % about the one time.
  const std::vector<plot::PanelGeometry> g = test::panels(fitFigure(d));
  ASSERT_EQ(g.size(), 4u);
  EXPECT_NEAR(g[1].y.lo(), 0.72, 1e-7);
  EXPECT_NEAR(g[1].y.hi(), 0.88, 1e-7);
  EXPECT_NEAR(g[1].x.lo(), 18, 1e-9);
  EXPECT_NEAR(g[1].x.hi(), 22, 1e-9);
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
    EXPECT_EQ(p.lines.at(0).value, d.profiles[k].threshold);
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
  const std::string table = section(reportHtml(d), "multistart");
  EXPECT_NE(table.find("<p>5 starts, 2 distinct minima; 3 starts reached no minimum.</p>"), std::string::npos);
  EXPECT_EQ(count(table, "<td class=\"num\">failed</td>"), 3u);  // the objective
  EXPECT_EQ(count(table, "<td>failed</td>"), 3u);                 // the minimum
  EXPECT_EQ(table.find("NaN"), std::string::npos);

  // When no start reached a minimum the page says so, in the figure's place
  // too, and not that there was a single start.
  for (StartResult& r : d.multistart) r.group = kFailedStart;
  EXPECT_FALSE(multistartFigure(d).has_value());
  EXPECT_EQ(reportFileNames(d), (std::vector<std::string>{"fit.svg", "fit.png", "report.html"}));
  const std::string html = reportHtml(d);
  EXPECT_EQ(count(html, "None of the 5 starts reached a minimum."), 2u);
  EXPECT_EQ(html.find("single start"), std::string::npos);
  EXPECT_EQ(count(section(html, "multistart"), "<td class=\"num\">failed</td>"), 5u);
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

// Two experiments of a joint fit (the synthetic report's stages, the
// second's residuals doubled) and a design table of three candidates, one
// without a prediction (out of the table's order: the page keeps the order
// it is given, the figure sorts by current).
FitReportData jointReport() {
  FitReportData d = test::syntheticReport();
  for (int e = 0; e < 2; ++e) {
    ExperimentFit x;
    x.name = e == 0 ? "low" : "high";
    x.current = e == 0 ? 0.025 : 0.1;
    x.rows = 200;
    x.rowsCounted = 180;
    x.sse = 1.5e-4;
    x.sigma = 1e-3;
    x.share = 0.5;
    x.stages = d.stages;
    for (StageFit& stage : x.stages) {
      for (FitRow& row : stage.rows) row.residual *= e + 1;
    }
    d.experiments.push_back(x);
  }
  Design design;
  design.reference = "low";
  design.today = {0.02, 0.07, 0.04, 0.05, 0.017};
  design.todayLogDet = -15.0;
  design.candidates = {{0.2, "ok", {0.019, 0.071, 0.038, 0.046, 0.016}, -14.9, 2},
                       {0.0125, "ok", {0.009, 0.033, 0.021, 0.024, 0.009}, -11.8, 1},
                       {5.0, "simulation-failed", {}, std::nullopt, 0}};
  d.design = design;
  return d;
}

TEST(FitFigure, AJointFitHasARowPerExperimentWithAllResidualsOnOneScale) {
  const FitReportData d = jointReport();
  const plot::Figure f = fitFigure(d);
  EXPECT_EQ(f.columns, 3);
  ASSERT_EQ(f.panels.size(), 6u);
  EXPECT_EQ(plot::panelRows(f), 2);
  EXPECT_EQ(f.panels[0].title, "low: Stage 1: charge");
  EXPECT_EQ(f.panels[4].title, "high: Stage 2: discharge");
  EXPECT_EQ(f.panels[5].title, "high: residuals");
  EXPECT_EQ(f.panels[2].y.min, f.panels[5].y.min);
  EXPECT_EQ(f.panels[2].y.max, f.panels[5].y.max);
  // Both stages' residuals, the scale fitting the larger ones of "high".
  ASSERT_EQ(f.panels[5].series.size(), 2u);
  double largest = 0;
  for (const plot::Series& s : f.panels[5].series) {
    for (double v : s.y) largest = std::max(largest, std::fabs(v));
  }
  EXPECT_GT(*f.panels[5].y.max, largest);
  EXPECT_LT(*f.panels[5].y.max, 1.2 * largest);
}

TEST(DesignFigure, EachDAgainstTheCurrentWithTodayDashed) {
  FitReportData d = jointReport();
  const std::optional<plot::Figure> f = designFigure(d);
  ASSERT_TRUE(f.has_value());
  const plot::Panel& p = f->panels.at(0);
  ASSERT_EQ(p.series.size(), 5u);
  EXPECT_EQ(p.series[1].label, "D(V3+)");
  // The candidates with a prediction, by current.
  EXPECT_EQ(p.series[1].x, (std::vector<double>{0.0125, 0.2}));
  EXPECT_EQ(p.series[1].y, (std::vector<double>{0.033, 0.071}));
  ASSERT_EQ(p.lines.size(), 5u);
  EXPECT_EQ(p.lines[1].value, 0.07);
  EXPECT_EQ(p.lines[1].style, plot::LineStyle::Dashed);
  EXPECT_LE(*p.y.min, 0.009);
  EXPECT_GE(*p.y.max, 0.071);

  const std::string html = reportHtml(d);
  const std::string design = section(html, "design");
  EXPECT_NE(design.find("id=\"figure-design\""), std::string::npos);
  EXPECT_NE(design.find("the simulation fails at the fit"), std::string::npos);
  const std::size_t second = design.find("<td class=\"num\">0.2</td>");
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(second, design.find("<td class=\"num\">0.0125</td>"));
  const std::string experiments = section(html, "experiments");
  EXPECT_NE(experiments.find("<td>high</td>"), std::string::npos);
  EXPECT_NE(experiments.find("180 of 200"), std::string::npos);
  EXPECT_EQ(reportFileNames(d), (std::vector<std::string>{"fit.svg", "fit.png", "profiles.svg",
                                                          "multistart.svg", "trace.svg",
                                                          "design.svg", "design.png", "report.html"}));
  // No candidate with a prediction: no figure, the table all the same.
  d.design->candidates.erase(d.design->candidates.begin(), d.design->candidates.begin() + 2);
  EXPECT_FALSE(designFigure(d).has_value());
  EXPECT_NE(section(reportHtml(d), "design").find("No candidate has a prediction."), std::string::npos);
}

class ReportFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "vrfb-figures-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
  }
  void TearDown() override { fs::remove_all(root_); }
  // The names in a folder, sorted.
  static std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(dir)) result.push_back(entry.path().filename());
    std::sort(result.begin(), result.end());
    return result;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path root_;
};

TEST_F(ReportFolder, WritesEveryFileIntoTheFolderTheSameEachTime) {
  const FitReportData d = test::syntheticReport();
  const fs::path a = root_ / "report", b = root_ / "again";
  fs::create_directory(a);
  fs::create_directory(b);
  ASSERT_EQ(writeFigures(a, d), std::nullopt);
  ASSERT_EQ(writeFigures(b, d), std::nullopt);
  std::vector<std::string> expected = reportFileNames(d);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(a), expected);  // and no temporary files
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

// A figure left by an earlier report that these data do not draw would pass
// for one of this report: it is removed; the other files are replaced.
TEST_F(ReportFolder, AnEarlierFigureTheseDataDoNotDrawIsRemoved) {
  FitReportData d = test::syntheticReport();
  ASSERT_EQ(writeFigures(root_, d), std::nullopt);
  std::ofstream(root_ / "notes.txt") << "mine";
  d.profiles.clear();
  d.trace.clear();
  ASSERT_EQ(writeFigures(root_, d), std::nullopt);
  EXPECT_EQ(names(root_), (std::vector<std::string>{"fit.png", "fit.svg", "multistart.svg", "notes.txt",
                                                    "report.html"}));
  EXPECT_EQ(read(root_ / "report.html"), reportHtml(d));
}

// Each failure, with its whole message, and what the folder holds after it:
// the files before the failed one are written, nothing after it.
TEST_F(ReportFolder, FailuresAreReportedWithTheWholeMessage) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> prepare;  // makes what stands in the way
    bool profiles;                                 // the data hold profiles
    const char* message;                           // "DIR" is the folder
    std::vector<std::string> after;
  };
  const auto folder = [](const fs::path& dir) { fs::create_directory(dir); };
  const Case cases[] = {
      {"the folder is missing", [](const fs::path&) {}, true,
       "cannot write \"DIR/fit.svg\" (No such file or directory)", {}},
      {"a folder in the place of fit.svg",
       [&](const fs::path& dir) {
         folder(dir);
         fs::create_directory(dir / "fit.svg");
       },
       true, "cannot replace \"DIR/fit.svg\" (Is a directory)", {"fit.svg"}},
      {"a folder in the place of report.html",
       [&](const fs::path& dir) {
         folder(dir);
         fs::create_directories(dir / "report.html" / "x");
       },
       true, "cannot replace \"DIR/report.html\" (Is a directory)",
       {"fit.png", "fit.svg", "multistart.svg", "profiles.svg", "report.html", "trace.svg"}},
      {"an earlier figure that cannot be removed",
       [&](const fs::path& dir) {
         folder(dir);
         fs::create_directories(dir / "profiles.svg" / "x");
       },
       false, "cannot remove the earlier figure \"DIR/profiles.svg\" (Directory not empty)",
       {"fit.png", "fit.svg", "profiles.svg"}},
      {"a folder without write permission",
       [&](const fs::path& dir) {
         folder(dir);
         fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
       },
       true, "cannot write \"DIR/fit.svg\" (Permission denied)", {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = root_ / ("case" + std::to_string(++n));
    c.prepare(dir);
    // The superuser may write into a folder without write permission.
    const bool readOnly = fs::exists(dir) && (fs::status(dir).permissions() & fs::perms::owner_write) == fs::perms::none;
    if (readOnly && ::geteuid() == 0) continue;
    FitReportData d = test::syntheticReport();
    if (!c.profiles) d.profiles.clear();
    std::string message = c.message;
    message.replace(message.find("DIR"), 3, dir.string());
    EXPECT_EQ(writeFigures(dir, d), message);
    if (readOnly) fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(fs::exists(dir) ? names(dir) : std::vector<std::string>{}, c.after);
  }
}

}  // namespace
}  // namespace vrfb::figures
