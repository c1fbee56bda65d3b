// Writing a whole file so that it is never seen half-written (see
// io/atomic_file.h): the figures are written the same way as every other
// file of the program.
#pragma once

#include "io/atomic_file.h"

namespace vrfb::plot {

using io::writeFileAtomically;

}  // namespace vrfb::plot
