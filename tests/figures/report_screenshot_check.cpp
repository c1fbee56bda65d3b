// Checks a browser's screenshot of a report.html: that the page rendered,
// and that each of its figures shows up as plot areas with data drawn in
// them.
//
//   report_screenshot_check SCREENSHOT.png REPORT.html
//
// The report says how many rows of plot panels its figures have (the
// data-panel-rows attribute of each <figure>). In the screenshot a row of
// panels is a band of pixel rows that are largely the plot areas' own tint
// (#f8f9fc, used nowhere else on the page); the data drawn in them are the
// strongly coloured pixels inside such a band (axes, grid and text are
// grey). The check passes when there are at least as many bands as panel
// rows, each band holds data, and the page is not cut off at the bottom of
// the screenshot. Prints what it found; exits 0 when the check passes, 1
// when not, 2 on a usage or file error.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/png_image.h"

namespace {

using vrfb::test::PngImage;
using vrfb::test::Rgb;

bool near(const Rgb& c, int r, int g, int b, int tolerance) {
  return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance &&
         std::abs(c.b - b) <= tolerance;
}
// A panel's own background, or the interval shading drawn over it (blue
// #0072b2 at 14 % over the background), which may cover most of a profile
// panel.
bool isPlotArea(const Rgb& c) {
  return near(c, 0xf8, 0xf9, 0xfc, 1) || near(c, 213, 230, 242, 2);
}
bool isWhite(const Rgb& c) { return c.r >= 250 && c.g >= 250 && c.b >= 250; }

struct Band {
  int top, bottom;  // pixel rows, inclusive
  int left, right;  // the widest extent of plot-area pixels
  long data;        // strongly coloured pixels inside
};

int expectedPanelRows(const std::string& html, int& figures) {
  const std::regex attribute("<figure[^>]*data-panel-rows=\"([0-9]+)\"");
  int rows = 0;
  figures = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), attribute); it != std::sregex_iterator(); ++it) {
    rows += std::stoi((*it)[1]);
    ++figures;
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: report_screenshot_check SCREENSHOT.png REPORT.html\n");
    return 2;
  }
  std::string html;
  {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "report_screenshot_check: cannot read \"%s\"\n", argv[2]);
      return 2;
    }
    std::ostringstream s;
    s << in.rdbuf();
    html = s.str();
  }
  try {
    const PngImage image = PngImage::fromFile(argv[1]);
    const int w = image.width(), h = image.height();
    int figures = 0;
    const int expected = expectedPanelRows(html, figures);
    std::printf("screenshot %d x %d; the report has %d figures with %d rows of panels\n", w, h, figures,
                expected);

    long inked = 0;
    std::vector<int> tinted(h, 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const Rgb c = image.at(x, y);
        if (!isWhite(c)) ++inked;
        if (isPlotArea(c)) ++tinted[y];
      }
    }
    bool ok = true;
    if (inked < static_cast<long>(w) * h / 100) {
      std::printf("FAIL: the page is blank (%ld of %ld pixels not white)\n", inked, static_cast<long>(w) * h);
      ok = false;
    }

    // Bands: runs of rows with a wide stretch of plot area, bridging the
    // few rows that a horizontal line across the panels takes.
    constexpr int kMinTint = 80, kMaxGap = 6, kMinHeight = 40;
    std::vector<Band> bands;
    int start = -1, lastTinted = -1;
    for (int y = 0; y <= h; ++y) {
      const bool row = y < h && tinted[y] >= kMinTint;
      if (row) {
        if (start < 0) start = y;
        lastTinted = y;
      } else if (start >= 0 && (y == h || y - lastTinted > kMaxGap)) {
        if (lastTinted - start + 1 >= kMinHeight) bands.push_back({start, lastTinted, w, 0, 0});
        start = -1;
      }
    }
    for (Band& b : bands) {
      for (int y = b.top; y <= b.bottom; ++y) {
        for (int x = 0; x < w; ++x) {
          const Rgb c = image.at(x, y);
          if (isPlotArea(c)) {
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
          }
        }
      }
      for (int y = b.top; y <= b.bottom; ++y) {
        for (int x = b.left; x <= b.right; ++x) {
          if (image.at(x, y).saturation() >= 60) ++b.data;
        }
      }
      std::printf("panel row at y %d-%d, x %d-%d: %ld data pixels\n", b.top, b.bottom, b.left, b.right, b.data);
      if (b.data < 50) {
        std::printf("FAIL: the panels at y %d-%d are empty\n", b.top, b.bottom);
        ok = false;
      }
    }
    if (static_cast<int>(bands.size()) < expected) {
      std::printf("FAIL: %zu rows of panels rendered, the report has %d\n", bands.size(), expected);
      ok = false;
    }
    bool cut = false;
    for (int y = h - 8; y < h && !cut; ++y) {
      for (int x = 0; x < w - 20 && !cut; ++x) cut = !isWhite(image.at(x, y));  // a scroll bar may stand at the right
    }
    if (cut) {
      std::printf("FAIL: the page goes on below the screenshot; take it with a taller window\n");
      ok = false;
    }
    std::printf("%s\n", ok ? "report rendered: every figure shows its panels with data" : "check failed");
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "report_screenshot_check: %s\n", e.what());
    return 2;
  }
}
