// runsTest: whether the signs of a fit's residuals look like independent
// noise. Within each sequence of neighbouring residuals (the residuals
// s, s + stride, s + 2 stride, ... for s = 0 .. stride-1, so that a model
// whose series interleave, as the cell's two stages do, gives each series
// its own), the sign changes between neighbouring counted residuals are
// counted. For independent noise of zero median, a pair changes sign with
// probability 1/2: C changes over n pairs have mean n/2 and standard
// deviation sqrt(n)/2, and
//     z = (C - n/2) / (sqrt(n)/2)
// is about standard normal. A fit that stopped short of the minimum, or in
// another one, passes the data on one side over long stretches: few
// changes, z well below 0. Residuals that are not noise (an exact fit, whose
// residuals are the model's own smooth error) give a low z too, and the
// test says nothing about them. A residual counts as positive when above 0.
// Fewer than kRunsTestPairs pairs give no test (z NaN).
#pragma once

#include <limits>

namespace vrfb::lsfit {

inline constexpr int kRunsTestPairs = 10;

struct RunsTest {
  int pairs = 0;    // neighbouring counted residuals
  int changes = 0;  // of them, pairs whose signs differ
  double z = std::numeric_limits<double>::quiet_NaN();
};

// r [M] and counted [M] (1: the residual counts; may be null: all count).
RunsTest runsTest(const double* r, const unsigned char* counted, int M, int stride = 1);

}  // namespace vrfb::lsfit
