// Work-array layout and lengths for the option combinations that change
// them, the extensions' stated lengths included.
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "dae/layout.h"
#include "dae/slots.h"

namespace vrfb::dae {
namespace {

// One option combination with its hand-computed lengths. The bandwidths and the caller's own
// matrix lengths are inputs through IWORK; the last line holds the expected results.
struct Case {
  const char* name;
  int neq;
  int nrt;
  int maxord;
  std::vector<std::pair<int, int>> options;  // INFO element, value
  int ml, mu, lenwp, leniwp;                 // IWORK(1), (2), (27), (28)
  int kind, lenpd, lenrw, leniw;
};

TEST(Layout, LengthsForEachOptionCombination) {
  // Example "estimation": 60 fixed entries, three vectors of 7, six PHI columns of 7, three root
  // values and a 7 by 7 matrix give 60 + 21 + 42 + 3 + 49 = 175. With MAXORD 2 there are three PHI
  // columns, but four once initial values are computed, hence 100 against 104 for NEQ = 4.
  const std::vector<Case> cases = {
      {"estimation", 7, 1, 5, {{2, 1}, {8, 1}, {11, 1}}, 0, 0, 0, 0, 2, 49, 175, 54},
      {"dense, consistent values", 7, 0, 5, {}, 0, 0, 0, 0, 2, 49, 172, 47},
      {"MAXORD 2, no initial values", 4, 0, 2, {{9, 1}}, 0, 0, 0, 0, 2, 16, 100, 44},
      {"MAXORD 2, initial values", 4, 0, 2, {{9, 1}, {11, 2}}, 0, 0, 0, 0, 2, 16, 104, 44},
      {"caller's JAC", 3, 2, 5, {{5, 1}}, 0, 0, 0, 0, 1, 9, 60 + 9 + 18 + 6 + 9, 43},
      {"banded FD", 10, 0, 5, {{6, 1}}, 2, 1, 0, 0, 6, 60, 216, 50},
      {"banded JAC", 10, 0, 5, {{5, 1}, {6, 1}}, 2, 1, 0, 0, 5, 60, 210, 50},
      {"separate VT", 3, 0, 5, {{16, 1}}, 0, 0, 0, 0, 2, 9, 99, 46},
      {"constraints and initial values", 3, 0, 5, {{10, 3}, {11, 1}}, 0, 0, 0, 0, 2, 9, 96, 49},
      {"index-two ID blocks", 3, 0, 5, {{11, 4}}, 0, 0, 0, 0, 2, 9, 96, 49},
      {"kind 3", 3, 0, 5, {{5, 2}}, 0, 0, 0, 0, 3, 9, 96, 55},
      {"kind 4", 3, 0, 5, {{5, 3}}, 0, 0, 0, 0, 4, 9, 123, 43},
      {"kind 8", 5, 0, 5, {{5, 3}, {6, 1}}, 1, 1, 0, 0, 8, 20, 170, 45},
      {"kind 10", 3, 0, 5, {{6, 2}}, 0, 0, 12, 5, 10, 12, 99, 45},
      {"Krylov", 3, 0, 5, {{12, 1}}, 0, 0, 10, 7, 0, 10, 100, 47},
  };
  for (const Case& c : cases) {
    std::array<int, 30> info{};
    for (auto [k, v] : c.options) info[k - 1] = v;
    std::vector<int> iwork(40, 0);
    iwork[iw::ML - 1] = c.ml;
    iwork[iw::MU - 1] = c.mu;
    iwork[iw::LENWP - 1] = c.lenwp;
    iwork[iw::LENIWP - 1] = c.leniwp;
    const int kind = matrixKind(info.data());
    EXPECT_EQ(kind, c.kind) << c.name;
    // workLayout has no argument for the matrix kind, so it is stored in IWORK before that call.
    iwork[iw::MATKIND - 1] = kind;
    const int lenpd = matrixLength(c.neq, kind, info[info::KRYLOV - 1] == 1, c.ml, c.mu, c.lenwp);
    EXPECT_EQ(lenpd, c.lenpd) << c.name;
    const Layout L = workLayout(c.neq, c.neq, c.maxord, c.nrt, lenpd, info.data(), iwork.data());
    EXPECT_EQ(L.lenrw, c.lenrw) << c.name;
    EXPECT_EQ(L.leniw, c.leniw) << c.name;
    // The blocks follow each other without gaps or overlaps.
    const int n = c.neq;
    EXPECT_EQ(L.delta, 61) << c.name;
    // SAVR has its own block only for the Krylov method; otherwise it shares DELTA's.
    EXPECT_EQ(L.savr, L.krylov ? L.delta + n : L.delta) << c.name;
    EXPECT_EQ(L.e, L.savr + n) << c.name;
    EXPECT_EQ(L.wt, L.e + n) << c.name;
    // PHI is placed behind VT, which coincides with WT unless INFO(16) asks for a separate vector.
    EXPECT_EQ(L.phi, L.vt + n) << c.name;
    EXPECT_EQ(L.rootv0, L.phi + n * L.kphi) << c.name;
    EXPECT_EQ(L.wm, L.rootvx + c.nrt) << c.name;
    // Positions are one-based, hence the -1. L.xm is extra space behind the matrix: the banded
    // difference matrix with NEQ = 10, ML = 2, MU = 1 needs 2 * (10/4 + 1) = 6 entries, giving 216
    // instead of 210.
    EXPECT_EQ(L.lenrw, L.wm + lenpd + L.xm - 1) << c.name;
    EXPECT_EQ(L.ipvt, L.id + L.lenid) << c.name;
  }
}

// Absolute positions for the estimation, so that a shift of the whole layout shows up even when
// the blocks still fit together.
TEST(Layout, EstimationBlockPositions) {
  std::array<int, 30> info{};
  info[info::TOL_VECTORS - 1] = 1;
  info[info::USE_H0 - 1] = 1;
  info[info::INITIAL_VALUES - 1] = 1;
  std::vector<int> iwork(54, 0);
  iwork[iw::MATKIND - 1] = matrixKind(info.data());
  const Layout L = workLayout(7, 7, 5, 1, 49, info.data(), iwork.data());
  EXPECT_EQ(L.kphi, 6);
  EXPECT_EQ(L.savr, L.delta);
  EXPECT_EQ(L.e, 68);
  EXPECT_EQ(L.wt, 75);
  EXPECT_EQ(L.vt, L.wt);
  EXPECT_EQ(L.phi, 82);
  // PHI starts at 82 and takes 6 * 7 = 42 entries, so the root values begin at 124, one slot for
  // each of the three arrays.
  EXPECT_EQ(L.rootv0, 124);
  EXPECT_EQ(L.rootv1, 125);
  EXPECT_EQ(L.rootvx, 126);
  EXPECT_EQ(L.wm, 127);
  EXPECT_EQ(L.id, 41);
  EXPECT_EQ(L.ipvt, 48);
}

}  // namespace
}  // namespace vrfb::dae
