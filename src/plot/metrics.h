// Sizes that the layout reserves room for and the drawing draws with
// (pixels). Internal to the plot library.
#pragma once

namespace vrfb::plot {

inline constexpr double kTickLength = 4;
inline constexpr double kGap = 6;  // between a tick and its label, and similar gaps

}  // namespace vrfb::plot
