// The trend figure of a batch: each coefficient against the set.
#pragma once

#include "batch/summary.h"
#include "plot/figure.h"

namespace vrfb::batch {

// One panel per coefficient, D on a log axis against the set's number (its
// row in batch.csv): a point for each fitted set, its profile interval as a
// vertical line where the uncertainty was computed (an open end reaches
// the panel's edge), each failed set a dotted red line marked "failed".
plot::Figure trendFigure(const Summary& s);

}  // namespace vrfb::batch
