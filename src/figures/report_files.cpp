#include "figures/report_files.h"

#include <system_error>

#include "figures/figures.h"
#include "figures/report_html.h"
#include "io/atomic_file.h"
#include "io/free_format.h"
#include "plot/render.h"

namespace vrfb::figures {

namespace {

// fit.png is drawn at twice the figure's size, sharp on high-density screens.
constexpr double kPngScale = 2.0;

// The figures that are drawn only when their data are there.
const struct {
  const char* name;
  std::optional<plot::Figure> (*build)(const FitReportData&);
  std::optional<DrawnFigure> PageFigures::*drawn;
} kOptionalFigures[] = {{"profiles.svg", profilesFigure, &PageFigures::profiles},
                        {"multistart.svg", multistartFigure, &PageFigures::multistart},
                        {"trace.svg", traceFigure, &PageFigures::trace}};

}  // namespace

std::vector<std::string> reportFileNames(const FitReportData& data) {
  std::vector<std::string> names = {"fit.svg", "fit.png"};
  for (const auto& o : kOptionalFigures) {
    if (o.build(data)) names.push_back(o.name);
  }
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
  for (const auto& o : kOptionalFigures) {
    std::optional<plot::Figure> figure = o.build(data);
    if (!figure) {
      // A figure of an earlier report in this folder would be taken for
      // one of this report: it goes.
      std::filesystem::remove(dir / o.name, ec);
      if (ec) {
        return "cannot remove the earlier "" + io::escaped((dir / o.name).string()) + "" (" +
               ec.message() + ")";
      }
      continue;
    }
    std::optional<DrawnFigure>& drawn = page.*o.drawn;
    drawn = DrawnFigure{std::move(*figure), {}};
    if (auto e = plot::writeFigure(drawn->figure, dir / o.name, plot::Format::Svg, 1.0,
                                   drawn->svg)) {
      return e;
    }
  }
  return io::writeFileAtomically(dir / "report.html", reportHtml(data, page));
}

}  // namespace vrfb::figures
