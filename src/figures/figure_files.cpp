#include "figures/figure_files.h"

#include <system_error>

#include "figures/figures.h"
#include "figures/report_html.h"
#include "io/atomic_file.h"
#include "io/free_format.h"
#include "plot/figure_file.h"

namespace vrfb::figures {

namespace {

// fit.png (and design.png) is drawn at twice the figure's size, sharp on high-density screens.
constexpr double kPngScale = 2.0;

// The figures that are drawn only when their data are there.
const struct {
  const char* name;
  std::optional<plot::Figure> (*build)(const FitReportData&);
  std::optional<DrawnFigure> PageFigures::*drawn;
  const char* png;  // its picture beside it; null: none
} kOptionalFigures[] = {{"profiles.svg", profilesFigure, &PageFigures::profiles, nullptr},
                        {"multistart.svg", multistartFigure, &PageFigures::multistart, nullptr},
                        {"trace.svg", traceFigure, &PageFigures::trace, nullptr},
                        {"design.svg", designFigure, &PageFigures::design, "design.png"}};

// A figure of an earlier report in this folder would be taken for one of
// this report: it goes.
std::optional<std::string> removeEarlier(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (!ec) return std::nullopt;
  return "cannot remove the earlier figure \"" + io::escaped(path.string()) + "\" (" +
         io::escaped(ec.message()) + ")";
}

}  // namespace

std::vector<std::string> reportFileNames(const FitReportData& data) {
  std::vector<std::string> names = {"fit.svg", "fit.png"};
  for (const auto& o : kOptionalFigures) {
    if (!o.build(data)) continue;
    names.push_back(o.name);
    if (o.png != nullptr) names.push_back(o.png);
  }
  names.push_back("report.html");
  return names;
}

std::optional<std::string> writeFigures(const std::filesystem::path& dir,
                                        const FitReportData& data) {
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
  for (const auto& o : kOptionalFigures) {
    std::optional<plot::Figure> figure = o.build(data);
    if (!figure) {
      if (auto e = removeEarlier(dir / o.name)) return e;
      if (o.png != nullptr) {
        if (auto e = removeEarlier(dir / o.png)) return e;
      }
      continue;
    }
    std::optional<DrawnFigure>& drawn = page.*o.drawn;
    drawn = DrawnFigure{std::move(*figure), {}, std::nullopt};
    if (auto e = plot::writeFigure(drawn->figure, dir / o.name, plot::Format::Svg, 1.0,
                                   drawn->svg)) {
      return e;
    }
    if (o.png != nullptr) {
      if (auto e = plot::writeFigure(drawn->figure, dir / o.png, plot::Format::Png, kPngScale)) return e;
    }
  }
  return io::writeFileAtomically(dir / "report.html", reportHtml(data, page));
}

}  // namespace vrfb::figures
