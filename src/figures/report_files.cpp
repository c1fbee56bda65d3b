#include "figures/report_files.h"

#include <system_error>

#include "figures/figures.h"
#include "figures/report_html.h"
#include "io/free_format.h"
#include "plot/files.h"
#include "plot/render.h"

namespace vrfb::figures {

namespace {

// fit.png is drawn at twice the figure's size, sharp on high-density screens.
constexpr double kPngScale = 2.0;

}  // namespace

std::vector<std::string> reportFileNames(const FitReportData& data) {
  std::vector<std::string> names = {"fit.svg", "fit.png"};
  if (!data.profiles.empty()) names.push_back("profiles.svg");
  if (!data.multistart.empty()) names.push_back("multistart.svg");
  if (!data.trace.empty()) names.push_back("trace.svg");
  names.push_back("report.html");
  return names;
}

std::optional<std::string> writeFigures(const std::filesystem::path& dir,
                                        const FitReportData& data) {
  std::error_code ec;
  if (std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec)) {
    return "cannot write the report into \"" + io::escaped(dir.string()) + "\" (it is a file, not a folder)";
  }
  std::filesystem::create_directories(dir, ec);
  if (ec) return "cannot make the folder \"" + io::escaped(dir.string()) + "\" (" + ec.message() + ")";

  // Each SVG is drawn once, for its file and for the page.
  PageFigures page;
  page.fit.figure = fitFigure(data);
  if (auto e = plot::writeFigure(page.fit.figure, dir / "fit.svg", plot::Format::Svg, 1.0,
                                 page.fit.svg)) {
    return e;
  }
  if (auto e = plot::writeFigure(page.fit.figure, dir / "fit.png", plot::Format::Png, kPngScale)) {
    return e;
  }
  const struct {
    const char* name;
    std::optional<plot::Figure> (*build)(const FitReportData&);
    std::optional<DrawnFigure>& drawn;
  } optional[] = {{"profiles.svg", profilesFigure, page.profiles},
                  {"multistart.svg", multistartFigure, page.multistart},
                  {"trace.svg", traceFigure, page.trace}};
  for (const auto& o : optional) {
    std::optional<plot::Figure> figure = o.build(data);
    if (!figure) continue;
    o.drawn = DrawnFigure{std::move(*figure), {}};
    if (auto e = plot::writeFigure(o.drawn->figure, dir / o.name, plot::Format::Svg, 1.0,
                                   o.drawn->svg)) {
      return e;
    }
  }
  return plot::writeFileAtomically(dir / "report.html", reportHtml(data, page));
}

}  // namespace vrfb::figures
