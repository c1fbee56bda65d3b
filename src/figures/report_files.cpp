#include "figures/report_files.h"

#include <system_error>

#include "figures/figures.h"
#include "figures/report_html.h"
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
    return "cannot write the report into \"" + dir.string() + "\" (it is a file, not a folder)";
  }
  std::filesystem::create_directories(dir, ec);
  if (ec) return "cannot make the folder \"" + dir.string() + "\" (" + ec.message() + ")";

  const plot::Figure fit = fitFigure(data);
  if (auto e = plot::writeFigure(fit, dir / "fit.svg", plot::Format::Svg)) return e;
  if (auto e = plot::writeFigure(fit, dir / "fit.png", plot::Format::Png, kPngScale)) return e;
  const std::pair<const char*, std::optional<plot::Figure>> optional[] = {
      {"profiles.svg", profilesFigure(data)},
      {"multistart.svg", multistartFigure(data)},
      {"trace.svg", traceFigure(data)}};
  for (const auto& [name, figure] : optional) {
    if (!figure) continue;
    if (auto e = plot::writeFigure(*figure, dir / name, plot::Format::Svg)) return e;
  }
  return plot::writeFileAtomically(dir / "report.html", reportHtml(data));
}

}  // namespace vrfb::figures
