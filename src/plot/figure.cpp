/*
 * Cycles through eight fixed colours for any index, negative ones included: -1 gives black.
 */
#include "plot/figure.h"

namespace vrfb::plot {

Color categorical(int i) {
  static constexpr unsigned kPalette[8] = {0x0072b2, 0xd55e00, 0x009e73, 0xcc79a7,
                                           0xe69f00, 0x56b4e9, 0x8c6d31, 0x000000};
  return rgb(kPalette[((i % 8) + 8) % 8]);
}

}  // namespace vrfb::plot
