// The optimizer on a wider table of constrained problems with published
// optima (up to ten variables; equalities only, inequalities active and
// inactive at the optimum, active bounds, degenerate constraint sets,
// infeasible starts, NaN bounds on some variables), both line searches, the
// exits 2 to 9 reached through the public entry, the iteration limit,
// reproducibility and the workspace test.
//
// HSn is problem n of the classic collection of constrained test problems,
// with its published start point and optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "sqp/linmin.h"
#include "sqp_test_support.h"

namespace {

using namespace vrfb::sqp::test;
using vrfb::sqp::SQPOPT;
using vrfb::sqp::SqpState;

// ---------------------------------------------------------------------------
// Problems.

Problem hs38() {  // four variables, bounds inactive at the optimum
  Problem p;
  p.name = "HS38";
  p.nvar = 4;
  p.x0 = {-3, -1, -3, -1};
  p.xlow = Vec(4, -10.0);
  p.xupp = Vec(4, 10.0);
  p.f = [](const Vec& x) {
    return 100 * sq(x[1] - sq(x[0])) + sq(1 - x[0]) + 90 * sq(x[3] - sq(x[2])) + sq(1 - x[2]) +
           10.1 * (sq(x[1] - 1) + sq(x[3] - 1)) + 19.8 * (x[1] - 1) * (x[3] - 1);
  };
  p.grad = [](const Vec& x) {
    return Vec{-400 * x[0] * (x[1] - sq(x[0])) - 2 * (1 - x[0]),
               200 * (x[1] - sq(x[0])) + 20.2 * (x[1] - 1) + 19.8 * (x[3] - 1),
               -360 * x[2] * (x[3] - sq(x[2])) - 2 * (1 - x[2]),
               180 * (x[3] - sq(x[2])) + 20.2 * (x[3] - 1) + 19.8 * (x[1] - 1)};
  };
  p.xstar = Vec(4, 1.0);
  return p;
}

Problem hs39() {  // equalities only, linear objective
  Problem p;
  p.name = "HS39";
  p.nvar = 4;
  p.ncon = 2;
  p.neqc = 2;
  p.x0 = Vec(4, 2.0);
  p.xlow = Vec(4, NaN);
  p.xupp = Vec(4, NaN);
  p.f = [](const Vec& x) { return -x[0]; };
  p.grad = [](const Vec&) { return Vec{-1, 0, 0, 0}; };
  p.con = [](const Vec& x) {
    return Vec{x[1] - cube(x[0]) - sq(x[2]), sq(x[0]) - x[1] - sq(x[3])};
  };
  p.jac = [](const Vec& x) {
    return std::vector<Vec>{{-3 * sq(x[0]), 1, -2 * x[2], 0}, {2 * x[0], -1, 0, -2 * x[3]}};
  };
  p.xstar = {1, 1, 0, 0};
  p.fstar = -1;
  return p;
}

// The four-variable problem with three quadratic inequalities; the second is
// inactive at the optimum.
Problem hs43() {
  Problem p;
  p.name = "HS43";
  p.nvar = 4;
  p.ncon = 3;
  p.x0 = Vec(4, 0.0);
  p.xlow = Vec(4, NaN);
  p.xupp = Vec(4, NaN);
  p.f = [](const Vec& x) {
    return sq(x[0]) + sq(x[1]) + 2 * sq(x[2]) + sq(x[3]) - 5 * x[0] - 5 * x[1] - 21 * x[2] +
           7 * x[3];
  };
  p.grad = [](const Vec& x) {
    return Vec{2 * x[0] - 5, 2 * x[1] - 5, 4 * x[2] - 21, 2 * x[3] + 7};
  };
  p.con = [](const Vec& x) {
    return Vec{8 - sq(x[0]) - sq(x[1]) - sq(x[2]) - sq(x[3]) - x[0] + x[1] - x[2] + x[3],
               10 - sq(x[0]) - 2 * sq(x[1]) - sq(x[2]) - 2 * sq(x[3]) + x[0] + x[3],
               5 - 2 * sq(x[0]) - sq(x[1]) - sq(x[2]) - 2 * x[0] + x[1] + x[3]};
  };
  p.jac = [](const Vec& x) {
    return std::vector<Vec>{{-2 * x[0] - 1, -2 * x[1] + 1, -2 * x[2] - 1, -2 * x[3] + 1},
                            {-2 * x[0] + 1, -4 * x[1], -2 * x[2], -4 * x[3] + 1},
                            {-4 * x[0] - 2, -2 * x[1] + 1, -2 * x[2], 1}};
  };
  p.xstar = {0, 1, 2, -1};
  p.fstar = -44;
  return p;
}

// HS43 with its first constraint given twice: two identical active
// constraints, so the active normals are linearly dependent.
Problem hs43Doubled() {
  Problem p = hs43();
  p.name = "HS43, first constraint twice";
  p.ncon = 4;
  const auto con = p.con;
  const auto jac = p.jac;
  p.con = [con](const Vec& x) {
    Vec c = con(x);
    c.insert(c.begin(), c[0]);
    return c;
  };
  p.jac = [jac](const Vec& x) {
    std::vector<Vec> a = jac(x);
    a.insert(a.begin(), a[0]);
    return a;
  };
  return p;
}

Problem hs51Like(std::string name, double shift, Vec x0, bool boxed) {
  // (x1 - x2)^2 + (x2 + x3 - 2)^2 + (x4 - 1)^2 + (x5 - 1)^2 subject to
  // x1 + 3 x2 = shift, x3 + x4 - 2 x5 = 0, x2 - x5 = 0.
  Problem p;
  p.name = std::move(name);
  p.nvar = 5;
  p.ncon = 3;
  p.neqc = 3;
  p.x0 = std::move(x0);
  p.xlow = Vec(5, boxed ? -10.0 : NaN);
  p.xupp = Vec(5, boxed ? 10.0 : NaN);
  p.f = [](const Vec& x) {
    return sq(x[0] - x[1]) + sq(x[1] + x[2] - 2) + sq(x[3] - 1) + sq(x[4] - 1);
  };
  p.grad = [](const Vec& x) {
    return Vec{2 * (x[0] - x[1]), -2 * (x[0] - x[1]) + 2 * (x[1] + x[2] - 2),
               2 * (x[1] + x[2] - 2), 2 * (x[3] - 1), 2 * (x[4] - 1)};
  };
  p.con = [shift](const Vec& x) {
    return Vec{x[0] + 3 * x[1] - shift, x[2] + x[3] - 2 * x[4], x[1] - x[4]};
  };
  p.jac = [](const Vec&) {
    return std::vector<Vec>{{1, 3, 0, 0, 0}, {0, 0, 1, 1, -2}, {0, 1, 0, 0, -1}};
  };
  return p;
}

Problem hs51() {
  Problem p = hs51Like("HS51", 4, {2.5, 0.5, 2, -1, 0.5}, false);
  p.xstar = Vec(5, 1.0);
  return p;
}

Problem hs53() {  // infeasible start, box bounds inactive at the optimum
  Problem p = hs51Like("HS53", 0, Vec(5, 2.0), true);
  p.xstar = {-33.0 / 43, 11.0 / 43, 27.0 / 43, -5.0 / 43, 11.0 / 43};
  p.fstar = 176.0 / 43;
  return p;
}

Problem hs52() {
  Problem p = hs51Like("HS52", 0, Vec(5, 2.0), false);
  p.f = [](const Vec& x) {
    return sq(4 * x[0] - x[1]) + sq(x[1] + x[2] - 2) + sq(x[3] - 1) + sq(x[4] - 1);
  };
  p.grad = [](const Vec& x) {
    return Vec{8 * (4 * x[0] - x[1]), -2 * (4 * x[0] - x[1]) + 2 * (x[1] + x[2] - 2),
               2 * (x[1] + x[2] - 2), 2 * (x[3] - 1), 2 * (x[4] - 1)};
  };
  p.xstar = {-33.0 / 349, 11.0 / 349, 180.0 / 349, -158.0 / 349, 11.0 / 349};
  p.fstar = 1859.0 / 349;
  return p;
}

// HS28 with its equality written as the pair c >= 0, -c >= 0: two opposite
// inequalities that are both active everywhere on the feasible set.
Problem hs28AsInequalityPair() {
  Problem p = hs28();
  p.name = "HS28, equality as two inequalities";
  p.ncon = 2;
  p.neqc = 0;
  p.con = [](const Vec& x) {
    const double c = x[0] + 2 * x[1] + 3 * x[2] - 1;
    return Vec{c, -c};
  };
  p.jac = [](const Vec&) { return std::vector<Vec>{{1, 2, 3}, {-1, -2, -3}}; };
  return p;
}

// Quadratic objective, three linear inequalities (one active), lower bounds
// only (upper bounds NaN); the bound on x3 is active at the optimum.
Problem hs76() {
  Problem p;
  p.name = "HS76";
  p.nvar = 4;
  p.ncon = 3;
  p.x0 = Vec(4, 0.5);
  p.xlow = Vec(4, 0.0);
  p.xupp = Vec(4, NaN);
  p.f = [](const Vec& x) {
    return sq(x[0]) + 0.5 * sq(x[1]) + sq(x[2]) + 0.5 * sq(x[3]) - x[0] * x[2] + x[2] * x[3] -
           x[0] - 3 * x[1] + x[2] - x[3];
  };
  p.grad = [](const Vec& x) {
    return Vec{2 * x[0] - x[2] - 1, x[1] - 3, 2 * x[2] - x[0] + x[3] + 1, x[3] + x[2] - 1};
  };
  p.con = [](const Vec& x) {
    return Vec{5 - x[0] - 2 * x[1] - x[2] - x[3], 4 - 3 * x[0] - x[1] - 2 * x[2] + x[3],
               x[1] + 4 * x[2] - 1.5};
  };
  p.jac = [](const Vec&) {
    return std::vector<Vec>{{-1, -2, -1, -1}, {-3, -1, -2, 1}, {0, 1, 4, 0}};
  };
  p.xstar = {3.0 / 11, 23.0 / 11, 0, 6.0 / 11};
  p.fstar = -103.0 / 22;
  return p;
}

// HS76 with the lower bounds of x1, x2 and x4 NaN: only x3 keeps its bound,
// which is the one active at the optimum, so the solution is unchanged.
Problem hs76OneBound() {
  Problem p = hs76();
  p.name = "HS76, only the active bound present";
  p.xlow = {NaN, NaN, 0, NaN};
  return p;
}

Problem hs79() {  // five variables, three nonlinear equalities
  Problem p;
  p.name = "HS79";
  p.nvar = 5;
  p.ncon = 3;
  p.neqc = 3;
  p.x0 = Vec(5, 2.0);
  p.xlow = Vec(5, NaN);
  p.xupp = Vec(5, NaN);
  p.f = [](const Vec& x) {
    return sq(x[0] - 1) + sq(x[0] - x[1]) + sq(x[1] - x[2]) + sq(sq(x[2] - x[3])) +
           sq(sq(x[3] - x[4]));
  };
  p.grad = [](const Vec& x) {
    return Vec{2 * (x[0] - 1) + 2 * (x[0] - x[1]), -2 * (x[0] - x[1]) + 2 * (x[1] - x[2]),
               -2 * (x[1] - x[2]) + 4 * cube(x[2] - x[3]),
               -4 * cube(x[2] - x[3]) + 4 * cube(x[3] - x[4]), -4 * cube(x[3] - x[4])};
  };
  p.con = [](const Vec& x) {
    const double r2 = std::sqrt(2.0);
    return Vec{x[0] + sq(x[1]) + cube(x[2]) - 2 - 3 * r2, x[1] - sq(x[2]) + x[3] + 2 - 2 * r2,
               x[0] * x[4] - 2};
  };
  p.jac = [](const Vec& x) {
    return std::vector<Vec>{{1, 2 * x[1], 3 * sq(x[2]), 0, 0},
                            {0, 1, -2 * x[2], 1, 0},
                            {x[4], 0, 0, 0, x[0]}};
  };
  p.xstar = {1.191127, 1.362603, 1.472818, 1.635017, 1.679081};
  p.fstar = 0.0787768209;
  return p;
}

Problem hs80() {  // five variables, three equalities and box bounds
  Problem p;
  p.name = "HS80";
  p.nvar = 5;
  p.ncon = 3;
  p.neqc = 3;
  p.x0 = {-2, 2, 2, -1, -1};
  p.xlow = {-2.3, -2.3, -3.2, -3.2, -3.2};
  p.xupp = {2.3, 2.3, 3.2, 3.2, 3.2};
  p.f = [](const Vec& x) { return std::exp(x[0] * x[1] * x[2] * x[3] * x[4]); };
  p.grad = [](const Vec& x) {
    const double e = std::exp(x[0] * x[1] * x[2] * x[3] * x[4]);
    Vec g(5);
    for (int i = 0; i < 5; ++i) {
      double prod = e;
      for (int k = 0; k < 5; ++k)
        if (k != i) prod *= x[k];
      g[i] = prod;
    }
    return g;
  };
  p.con = [](const Vec& x) {
    double s = -10;
    for (double v : x) s += sq(v);
    return Vec{s, x[1] * x[2] - 5 * x[3] * x[4], cube(x[0]) + cube(x[1]) + 1};
  };
  p.jac = [](const Vec& x) {
    return std::vector<Vec>{{2 * x[0], 2 * x[1], 2 * x[2], 2 * x[3], 2 * x[4]},
                            {0, x[2], x[1], -5 * x[4], -5 * x[3]},
                            {3 * sq(x[0]), 3 * sq(x[1]), 0, 0, 0}};
  };
  p.xstar = {-1.717143, 1.595709, 1.827247, -0.7636413, -0.7636450};
  p.fstar = 0.0539498478;
  return p;
}

Problem hs100() {  // seven variables, four nonlinear inequalities, no bounds
  Problem p;
  p.name = "HS100";
  p.nvar = 7;
  p.ncon = 4;
  p.x0 = {1, 2, 0, 4, 0, 1, 1};
  p.xlow = Vec(7, NaN);
  p.xupp = Vec(7, NaN);
  p.f = [](const Vec& x) {
    return sq(x[0] - 10) + 5 * sq(x[1] - 12) + sq(sq(x[2])) + 3 * sq(x[3] - 11) +
           10 * cube(sq(x[4])) + 7 * sq(x[5]) + sq(sq(x[6])) - 4 * x[5] * x[6] - 10 * x[5] -
           8 * x[6];
  };
  p.grad = [](const Vec& x) {
    return Vec{2 * (x[0] - 10),
               10 * (x[1] - 12),
               4 * cube(x[2]),
               6 * (x[3] - 11),
               60 * sq(sq(x[4])) * x[4],
               14 * x[5] - 4 * x[6] - 10,
               4 * cube(x[6]) - 4 * x[5] - 8};
  };
  p.con = [](const Vec& x) {
    return Vec{127 - 2 * sq(x[0]) - 3 * sq(sq(x[1])) - x[2] - 4 * sq(x[3]) - 5 * x[4],
               282 - 7 * x[0] - 3 * x[1] - 10 * sq(x[2]) - x[3] + x[4],
               196 - 23 * x[0] - sq(x[1]) - 6 * sq(x[5]) + 8 * x[6],
               -4 * sq(x[0]) - sq(x[1]) + 3 * x[0] * x[1] - 2 * sq(x[2]) - 5 * x[5] + 11 * x[6]};
  };
  p.jac = [](const Vec& x) {
    return std::vector<Vec>{
        {-4 * x[0], -12 * cube(x[1]), -1, -8 * x[3], -5, 0, 0},
        {-7, -3, -20 * x[2], -1, 1, 0, 0},
        {-23, -2 * x[1], 0, 0, 0, -12 * x[5], 8},
        {-8 * x[0] + 3 * x[1], -2 * x[1] + 3 * x[0], -4 * x[2], 0, 0, -5, 11}};
  };
  p.xstar = {2.330499, 1.951372, -0.4775414, 4.365726, -0.6244870, 1.038131, 1.594227};
  p.fstar = 680.6300573;
  // With ACC = 1e-9 against an objective of 680 the backtracking run reaches
  // the optimum, then meets directions that are uphill by 2e-8 (the
  // rounding of the subproblem's solution at this scale), and the relaxed
  // convergence test (slope below 10 ACC) fails: MODE 8 at the optimum.
  p.acc = 1e-8;
  return p;
}

Problem hs110() {  // ten variables, bounds only
  Problem p;
  p.name = "HS110";
  p.nvar = 10;
  p.x0 = Vec(10, 9.0);
  p.xlow = Vec(10, 2.001);
  p.xupp = Vec(10, 9.999);
  p.f = [](const Vec& x) {
    double s = 0, prod = 1;
    for (double v : x) {
      s += sq(std::log(v - 2)) + sq(std::log(10 - v));
      prod *= v;
    }
    return s - std::pow(prod, 0.2);
  };
  p.grad = [](const Vec& x) {
    double prod = 1;
    for (double v : x) prod *= v;
    const double root = std::pow(prod, 0.2);
    Vec g(10);
    for (int i = 0; i < 10; ++i) {
      g[i] = 2 * std::log(x[i] - 2) / (x[i] - 2) - 2 * std::log(10 - x[i]) / (10 - x[i]) -
             0.2 * root / x[i];
    }
    return g;
  };
  // The published abscissa 9.35025655 is rounded; the gradient vanishes at
  // 9.3502658 (the published objective value holds to all its digits).
  p.xstar = Vec(10, 9.350265833);
  p.fstar = -45.77846971;
  return p;
}

Problem hs113() {  // ten variables, eight inequalities (six active)
  Problem p;
  p.name = "HS113";
  p.nvar = 10;
  p.ncon = 8;
  p.x0 = {2, 3, 5, 5, 1, 2, 7, 3, 6, 10};
  p.xlow = Vec(10, NaN);
  p.xupp = Vec(10, NaN);
  p.f = [](const Vec& x) {
    return sq(x[0]) + sq(x[1]) + x[0] * x[1] - 14 * x[0] - 16 * x[1] + sq(x[2] - 10) +
           4 * sq(x[3] - 5) + sq(x[4] - 3) + 2 * sq(x[5] - 1) + 5 * sq(x[6]) +
           7 * sq(x[7] - 11) + 2 * sq(x[8] - 10) + sq(x[9] - 7) + 45;
  };
  p.grad = [](const Vec& x) {
    return Vec{2 * x[0] + x[1] - 14, 2 * x[1] + x[0] - 16, 2 * (x[2] - 10), 8 * (x[3] - 5),
               2 * (x[4] - 3),       4 * (x[5] - 1),       10 * x[6],       14 * (x[7] - 11),
               4 * (x[8] - 10),      2 * (x[9] - 7)};
  };
  p.con = [](const Vec& x) {
    return Vec{105 - 4 * x[0] - 5 * x[1] + 3 * x[6] - 9 * x[7],
               -10 * x[0] + 8 * x[1] + 17 * x[6] - 2 * x[7],
               8 * x[0] - 2 * x[1] - 5 * x[8] + 2 * x[9] + 12,
               -3 * sq(x[0] - 2) - 4 * sq(x[1] - 3) - 2 * sq(x[2]) + 7 * x[3] + 120,
               -5 * sq(x[0]) - 8 * x[1] - sq(x[2] - 6) + 2 * x[3] + 40,
               -0.5 * sq(x[0] - 8) - 2 * sq(x[1] - 4) - 3 * sq(x[4]) + x[5] + 30,
               -sq(x[0]) - 2 * sq(x[1] - 2) + 2 * x[0] * x[1] - 14 * x[4] + 6 * x[5],
               3 * x[0] - 6 * x[1] - 12 * sq(x[8] - 8) + 7 * x[9]};
  };
  p.jac = [](const Vec& x) {
    std::vector<Vec> a(8, Vec(10, 0.0));
    a[0][0] = -4, a[0][1] = -5, a[0][6] = 3, a[0][7] = -9;
    a[1][0] = -10, a[1][1] = 8, a[1][6] = 17, a[1][7] = -2;
    a[2][0] = 8, a[2][1] = -2, a[2][8] = -5, a[2][9] = 2;
    a[3][0] = -6 * (x[0] - 2), a[3][1] = -8 * (x[1] - 3), a[3][2] = -4 * x[2], a[3][3] = 7;
    a[4][0] = -10 * x[0], a[4][1] = -8, a[4][2] = -2 * (x[2] - 6), a[4][3] = 2;
    a[5][0] = -(x[0] - 8), a[5][1] = -4 * (x[1] - 4), a[5][4] = -6 * x[4], a[5][5] = 1;
    a[6][0] = -2 * x[0] + 2 * x[1], a[6][1] = -4 * (x[1] - 2) + 2 * x[0], a[6][4] = -14,
    a[6][5] = 6;
    a[7][0] = 3, a[7][1] = -6, a[7][8] = -24 * (x[8] - 8), a[7][9] = 7;
    return a;
  };
  p.xstar = {2.171996, 2.363683, 8.773926, 5.095984, 0.9906548,
             1.430574, 1.321644, 9.828726, 8.280092, 8.375927};
  p.fstar = 24.3062091;
  return p;
}

// Bilinear objective over six linear inequalities and x >= 0; the optimum is
// a vertex where two bounds and two inequalities are active.
Problem hs44() {
  Problem p;
  p.name = "HS44";
  p.nvar = 4;
  p.ncon = 6;
  p.x0 = Vec(4, 0.0);
  p.xlow = Vec(4, 0.0);
  p.xupp = Vec(4, NaN);
  p.f = [](const Vec& x) {
    return x[0] - x[1] - x[2] - x[0] * x[2] + x[0] * x[3] + x[1] * x[2] - x[1] * x[3];
  };
  p.grad = [](const Vec& x) {
    return Vec{1 - x[2] + x[3], -1 + x[2] - x[3], -1 - x[0] + x[1], x[0] - x[1]};
  };
  p.con = [](const Vec& x) {
    return Vec{8 - x[0] - 2 * x[1],  12 - 4 * x[0] - x[1], 12 - 3 * x[0] - 4 * x[1],
               8 - 2 * x[2] - x[3],  8 - x[2] - 2 * x[3],  5 - x[2] - x[3]};
  };
  p.jac = [](const Vec&) {
    return std::vector<Vec>{{-1, -2, 0, 0}, {-4, -1, 0, 0}, {-3, -4, 0, 0},
                            {0, 0, -2, -1}, {0, 0, -1, -2}, {0, 0, -1, -1}};
  };
  p.xstar = {0, 3, 0, 4};
  p.fstar = -15;
  return p;
}

// A start that violates the general inequality: HS35 from (2, 2, 2), where
// 3 - x1 - x2 - 2 x3 = -5.
Problem hs35InfeasibleStart() {
  Problem p = hs35();
  p.name = "HS35 from an infeasible start";
  p.x0 = {2, 2, 2};
  return p;
}

// A start outside the bounds: HS65 from (-5, 5, 0), below the lower bound
// -4.5 of x1.
Problem hs65() {
  Problem p;
  p.name = "HS65 (start below a lower bound)";
  p.nvar = 3;
  p.ncon = 1;
  p.x0 = {-5, 5, 0};
  p.xlow = {-4.5, -4.5, -5};
  p.xupp = {4.5, 4.5, 5};
  p.f = [](const Vec& x) {
    return sq(x[0] - x[1]) + sq(x[0] + x[1] - 10) / 9 + sq(x[2] - 5);
  };
  p.grad = [](const Vec& x) {
    const double t = 2 * (x[0] + x[1] - 10) / 9;
    return Vec{2 * (x[0] - x[1]) + t, -2 * (x[0] - x[1]) + t, 2 * (x[2] - 5)};
  };
  p.con = [](const Vec& x) { return Vec{48 - sq(x[0]) - sq(x[1]) - sq(x[2])}; };
  p.jac = [](const Vec& x) { return std::vector<Vec>{{-2 * x[0], -2 * x[1], -2 * x[2]}}; };
  p.xstar = {3.650461821, 3.650461821, 4.6204170507};
  p.fstar = 0.9535288567;
  return p;
}

std::vector<Problem> problems() {
  return {hs38(),  hs39(),  hs43(),  hs43Doubled(), hs51(),  hs52(),
          hs53(),  hs28AsInequalityPair(), hs76(), hs76OneBound(), hs79(), hs80(),
          hs100(), hs110(), hs113(), hs44(), hs35InfeasibleStart(), hs65()};
}

double maxViolation(const Problem& p, const Vec& x) {
  const Vec c = p.con(x);
  double v = 0;
  for (int j = 0; j < p.ncon; ++j) v = std::max(v, j < p.neqc ? std::fabs(c[j]) : -c[j]);
  return v;
}

void expectSolved(const Problem& p, Driver& d, int mode) {
  EXPECT_EQ(mode, 0);
  for (int i = 0; i < p.nvar; ++i) EXPECT_NEAR(d.x()[i], p.xstar[i], p.xtol) << "x" << i + 1;
  EXPECT_NEAR(d.fval(), p.fstar, 1e-7 * (1 + std::fabs(p.fstar)));
  EXPECT_LT(maxViolation(p, d.x()), 1e-7);
  EXPECT_TRUE(within(p, d.x()));
}

// Every problem with both line searches. The workspaces are exactly as long
// as the entry test requires (plus the relaxed subproblem's room when LDCON
// exceeds NCON), so an overrun shows under AddressSanitizer.
class SqpProblems : public testing::TestWithParam<double> {};

TEST_P(SqpProblems, ReachPublishedOptima) {
  for (const Problem& p : problems()) {
    SCOPED_TRACE(p.name);
    const double acc = GetParam() * p.acc;
    const int ldcon = std::max(1, p.ncon);
    const int lenwork = vrfb::sqp::sqpWorkNeeded(p.ncon, p.neqc, ldcon, p.nvar);
    if (p.ncon > 0) {
      ASSERT_EQ(lenwork, vrfb::sqp::sqpWorkTested(p.ncon, p.neqc, p.nvar));
    }
    Driver d(p, acc, 500, {.lenwork = lenwork});
    const int mode = d.run();
    expectSolved(p, d, mode);
    EXPECT_EQ(d.acc(), std::fabs(acc));
    // From a start within the bounds every point asked for stays within them.
    if (within(p, p.x0)) {
      for (const Exit& e : d.exits()) {
        EXPECT_TRUE(within(p, e.x)) << "exit " << e.mode;
      }
    }
  }
}

// The parameter is the sign of ACC.
INSTANTIATE_TEST_SUITE_P(LineSearch, SqpProblems, testing::Values(1.0, -1.0),
                         [](const testing::TestParamInfo<double>& i) {
                           return i.param > 0 ? std::string("Backtracking")
                                              : std::string("DerivativeFree");
                         });

// ---------------------------------------------------------------------------
// Infinite bounds.

// +-inf bounds are no bounds: a run with them takes exactly the steps of the
// run with NaN in their place.
TEST(SqpBounds, InfiniteBoundsActAsAbsentBounds) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  Problem box = hs38();  // a box on x2 only, the other bounds absent
  box.xlow = {NaN, -10, NaN, NaN};
  box.xupp = {NaN, 10, NaN, NaN};
  // (The derivative-free search runs away on this box: its steps are never
  // below a tenth of the model step, and the first model step from the
  // identity factor is of the size of the gradient, about 1e4.)
  const std::pair<Problem, double> runs[] = {
      {hs100(), 1e-8}, {hs100(), -1e-8}, {hs76(), 1e-9}, {hs76(), -1e-9}, {box, 1e-9}};
  for (const auto& [withNaN, acc] : runs) {
    SCOPED_TRACE(withNaN.name);
    Problem withInf = withNaN;
    for (double& b : withInf.xlow) b = b == b ? b : -inf;
    for (double& b : withInf.xupp) b = b == b ? b : inf;
    {
      Driver a(withNaN, acc, 500), b(withInf, acc, 500);
      EXPECT_EQ(a.run(), 0);
      EXPECT_EQ(b.run(), 0);
      EXPECT_EQ(a.exits(), b.exits());
    }
  }
}

// ---------------------------------------------------------------------------
// Exit codes reached through the public entry.

Problem oneVariable(std::string name, std::function<double(double)> f,
                    std::function<double(double)> g, double x0, double lo, double hi) {
  Problem p;
  p.name = std::move(name);
  p.nvar = 1;
  p.x0 = {x0};
  p.xlow = {lo};
  p.xupp = {hi};
  p.f = [f](const Vec& x) { return f(x[0]); };
  p.grad = [g](const Vec& x) { return Vec{g(x[0])}; };
  return p;
}

Problem withConstraints(Problem p, int neqc, std::function<Vec(const Vec&)> con,
                        std::function<std::vector<Vec>(const Vec&)> jac) {
  p.neqc = neqc;
  p.con = std::move(con);
  p.jac = std::move(jac);
  p.ncon = static_cast<int>(p.con(p.x0).size());
  return p;
}

// -x + k x^2 without bounds: the damped update shrinks B by up to a factor 5
// per iteration while the steps grow, until the subproblem matrix D^1/2 L'
// is numerically singular.
Problem nearlyLinear(double k, double lo, double hi) {
  return oneVariable(
      "-x + k x^2", [k](double x) { return -x + k * x * x; },
      [k](double x) { return -1 + 2 * k * x; }, 0, lo, hi);
}

Problem sumOfSquares3() {
  Problem p;
  p.nvar = 3;
  p.x0 = {0, 0, 0};
  p.xlow = Vec(3, NaN);
  p.xupp = Vec(3, NaN);
  p.f = [](const Vec& x) { return sq(x[0] - 2) + sq(x[1]) + sq(x[2]); };
  p.grad = [](const Vec& x) { return Vec{2 * (x[0] - 2), 2 * x[1], 2 * x[2]}; };
  return p;
}

TEST(SqpExits, FailureCodesAndWhereTheyLeaveX) {
  const auto par = [](double x) { return sq(x - 1); };
  const auto parg = [](double x) { return 2 * (x - 1); };
  // The expected exit of the backtracking and of the derivative-free run.
  struct Case {
    std::string what;
    Problem p;
    int mode, modeDerivativeFree;
  };
  Problem twoVariables = sumOfSquares3();
  twoVariables.nvar = 2;
  twoVariables.x0 = {0, 0};
  twoVariables.xlow = {-1, -1};
  twoVariables.xupp = {1, 1};
  twoVariables.f = [](const Vec& x) { return sq(x[0] - 2) + sq(x[1]); };
  twoVariables.grad = [](const Vec& x) { return Vec{2 * (x[0] - 2), 2 * x[1]}; };
  const Case cases[] = {
      {"three equalities in two variables",
       withConstraints(twoVariables, 3,
                       [](const Vec& x) { return Vec{x[0], x[1], x[0] + x[1]}; },
                       [](const Vec&) { return std::vector<Vec>{{1, 0}, {0, 1}, {1, 1}}; }),
       2, 2},
      // x0 = -1 lies below the box [0, 1], and the satisfied constraint
      // x <= -0.5 forbids entering it; relaxing does not touch satisfied
      // constraints, so all six relaxed solves fail.
      {"start outside the bounds, held out by a constraint",
       withConstraints(oneVariable("", par, parg, -1, 0, 1), 0,
                       [](const Vec& x) { return Vec{-x[0] - 0.5}; },
                       [](const Vec&) { return std::vector<Vec>{{-1}}; }),
       4, 4},
      // With a (void) inequality row the singular matrix is met in the
      // inequality branch, without one in the unconstrained branch.
      {"nearly linear objective, an inequality row",
       withConstraints(nearlyLinear(1e-40, NaN, NaN), 0, [](const Vec&) { return Vec{1}; },
                       [](const Vec&) { return std::vector<Vec>{{0}}; }),
       5, 5},
      {"nearly linear objective, far bounds", nearlyLinear(1e-40, -1e300, 1e300), 5, 5},
      {"nearly linear objective, no rows", nearlyLinear(1e-20, NaN, NaN), 7, 7},
      {"the same equality twice",
       withConstraints(sumOfSquares3(), 2,
                       [](const Vec& x) { return Vec{x[0] + x[1] - 1, x[0] + x[1] - 1}; },
                       [](const Vec&) { return std::vector<Vec>{{1, 1, 0}, {1, 1, 0}}; }),
       6, 6},
      {"an equality with a vanishing gradient",
       withConstraints(sumOfSquares3(), 1, [](const Vec& x) { return Vec{sq(x[0]) - 1}; },
                       [](const Vec& x) { return std::vector<Vec>{{2 * x[0], 0, 0}}; }),
       6, 6},
      // Constraints that cannot be met: the relaxed subproblem (delta = 1)
      // leaves the point where it is, the slope is zero, and after five
      // resets the relaxed test must not call the infeasible point converged.
      {"two contradictory inequalities inside the box",
       withConstraints(oneVariable("", par, parg, 0.5, 0, 1), 0,
                       [](const Vec& x) { return Vec{x[0] - 2, -x[0] - 1}; },
                       [](const Vec&) { return std::vector<Vec>{{1}, {-1}}; }),
       8, 8},
      {"an inequality beyond the upper bound",
       withConstraints(oneVariable("", par, parg, 0.5, 0, 1), 0,
                       [](const Vec& x) { return Vec{x[0] - 2}; },
                       [](const Vec&) { return std::vector<Vec>{{1}}; }),
       8, 8},
      // One variable, one equality x^2 + 1 = 0: its gradient vanishes at the
      // start, so the singular equality is relaxed (6 becomes 4); the
      // backtracking run then minimises the violation and stalls at x = 0,
      // the derivative-free run (steps of at least a tenth of the model
      // step) wanders off until the iteration limit.
      {"an equality that cannot be met, as many equalities as variables",
       withConstraints(oneVariable("", par, parg, 0, NaN, NaN), 1,
                       [](const Vec& x) { return Vec{sq(x[0]) + 1}; },
                       [](const Vec& x) { return std::vector<Vec>{{2 * x[0]}}; }),
       8, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (double acc : {1e-9, -1e-9}) {
      Driver d(c.p, acc, 500);
      EXPECT_EQ(d.run(), acc > 0 ? c.mode : c.modeDerivativeFree);
      // X is the last accepted iterate (the start when none was accepted).
      const std::vector<Vec> its = d.iterates();
      EXPECT_EQ(d.x(), its.empty() ? c.p.x0 : its.back());
    }
  }
}

// ---------------------------------------------------------------------------
// Iteration limit.

// A run limited to k iterations makes exactly the first k iterations of the
// unlimited run and stops at its k-th iterate with ITER = k + 1; a new start
// from there finishes the job.
TEST(SqpIterationLimit, StopsAtTheKthIterateAndANewStartFinishes) {
  for (const Problem& p : {hs43(), hs38(), hs80()}) {
    SCOPED_TRACE(p.name);
    for (double acc : {1e-9, -1e-9}) {
      Driver full(p, acc, 500);
      ASSERT_EQ(full.run(), 0);
      for (int k : {1, 3}) {
        ASSERT_GT(full.iterates().size(), static_cast<std::size_t>(k));
        Driver limited(p, acc, k);
        EXPECT_EQ(limited.run(), 9);
        EXPECT_EQ(limited.iter(), k + 1);
        EXPECT_EQ(limited.x(), full.iterates()[k - 1]);
        const std::vector<Exit>& e = limited.exits();
        ASSERT_LE(e.size(), full.exits().size());
        EXPECT_TRUE(std::equal(e.begin(), e.end() - 1, full.exits().begin()));

        Problem again = p;
        again.x0 = limited.x();
        Driver restart(again, acc, 500);
        EXPECT_EQ(restart.run(), 0);
        for (int i = 0; i < p.nvar; ++i) EXPECT_NEAR(restart.x()[i], p.xstar[i], p.xtol);
      }
    }
  }
}

// Calling again with the stop code 9 (a positive MODE) re-runs the line
// search test on the values at X, which it passed before: the iterate is
// handed out again with MODE -1, and the next call is over the limit again.
TEST(SqpIterationLimit, ReentryWithTheStopCodeGoesNoFurther) {
  const Problem p = hs43();
  Driver d(p, 1e-9, 2);
  ASSERT_EQ(d.run(), 9);
  const Vec x = d.x();
  EXPECT_EQ(d.step(), -1);  // MODE is still 9 on entry
  EXPECT_EQ(d.x(), x);
  EXPECT_EQ(d.step(), 9);
  EXPECT_EQ(d.iter(), 4);
  EXPECT_EQ(d.x(), x);
}

// ---------------------------------------------------------------------------
// Reproducibility.

// Identical runs are bit-identical, also when two derivative-free runs (each
// with its own line-search state) and a backtracking run take turns call by
// call.
TEST(SqpReproducibility, RepeatedAndInterleavedRunsAreBitIdentical) {
  const Problem a = hs113(), b = hs79(), c = hs80();
  Driver ra(a, -1e-9, 500), rb(b, -1e-9, 500), rc(c, 1e-9, 500);
  ASSERT_EQ(ra.run(), 0);
  ASSERT_EQ(rb.run(), 0);
  ASSERT_EQ(rc.run(), 0);

  Driver again(a, -1e-9, 500);
  again.run();
  EXPECT_EQ(again.exits(), ra.exits());

  Driver ia(a, -1e-9, 500), ib(b, -1e-9, 500), ic(c, 1e-9, 500);
  bool busy[3] = {true, true, true};
  while (busy[0] || busy[1] || busy[2]) {
    if (busy[0]) busy[0] = std::abs(ia.step()) == 1;
    if (busy[1]) busy[1] = std::abs(ib.step()) == 1;
    if (busy[2]) busy[2] = std::abs(ic.step()) == 1;
  }
  EXPECT_EQ(ia.exits(), ra.exits());
  EXPECT_EQ(ib.exits(), rb.exits());
  EXPECT_EQ(ic.exits(), rc.exits());
}

// ---------------------------------------------------------------------------
// Failed evaluations.

// c (x - m)^2 on [0, 3] from 0 whose evaluation fails (NaN) above t. With
// B = 1 the first model step is 2 c m, beyond t: the backtracking search cuts
// it to a tenth; the derivative-free search meets NaN at its first abscissa
// (0.1 + 0.382 * 0.9 of the step) and must not keep that point. In the
// second problem every abscissa in [0.1, 1] of the first step fails, so
// that search ends on a failed point and has to backtrack from it.
TEST(SqpFailedEvaluation, NoFailedPointBecomesAnIterate) {
  struct Case {
    double c, m, t;
  };
  for (const Case k : {Case{4, 0.3, 0.8}, Case{4, 0.02, 0.03}}) {
    SCOPED_TRACE(testing::Message() << "m = " << k.m << ", NaN above " << k.t);
    Problem p = oneVariable(
        "", [k](double x) { return x > k.t ? NaN : k.c * sq(x - k.m); },
        [k](double x) { return 2 * k.c * (x - k.m); }, 0, 0, 3);
    for (double acc : {1e-9, -1e-9}) {
      SCOPED_TRACE(acc);
      Driver d(p, acc, 100);
      EXPECT_EQ(d.step(), 1);
      const double firstFactor = acc > 0 ? 1.0 : 0.1 + 0.381966011 * 0.9;
      EXPECT_DOUBLE_EQ(d.x()[0], firstFactor * 2 * k.c * k.m);
      EXPECT_TRUE(std::isnan(d.fval()));
      EXPECT_EQ(d.run(), 0);
      EXPECT_NEAR(d.x()[0], k.m, 1e-6);
      for (const Vec& x : d.iterates()) EXPECT_LE(x[0], k.t);
    }
  }
}

// The line search itself when its first abscissa (0.4438 on [0.1, 1]) fails:
// a NaN is worse than any number, so the search leaves that point for the
// numeric part of the interval and ends at the minimiser there.
TEST(SqpFailedEvaluation, DerivativeFreeSearchRanksNaNWorst) {
  struct Case {
    double m, cut;
    bool nanAbove;
  };
  for (const Case c : {Case{0.3, 0.4, true}, Case{0.25, 0.42, true}, Case{0.7, 0.5, false}}) {
    SCOPED_TRACE(testing::Message() << "minimum " << c.m << ", NaN beyond " << c.cut);
    vrfb::sqp::LinminState st;
    int state = 0;
    double f = 0, x = 0;
    for (int calls = 0; calls < 200; ++calls) {
      x = vrfb::sqp::LINMIN(state, 0.1, 1.0, f, 1e-8, st);
      if (state == 3) break;
      f = (c.nanAbove ? x > c.cut : x < c.cut) ? NaN : sq(x - c.m);
      if (calls == 0) {
        EXPECT_TRUE(std::isnan(f));
      }
    }
    EXPECT_EQ(state, 3);
    EXPECT_NEAR(x, c.m, 1e-7);
  }
}

// ---------------------------------------------------------------------------
// Workspace.

// A problem of any shape: sum (x_i - 1)^2 in the box [-5, 5], equalities
// x_j = 1 and inequalities x_i + 10 >= 0 (i cycling over the variables).
Problem shaped(int ncon, int neqc, int nvar) {
  Problem p;
  p.nvar = nvar;
  p.ncon = ncon;
  p.neqc = neqc;
  p.x0 = Vec(nvar, 0.0);
  p.xlow = Vec(nvar, -5.0);
  p.xupp = Vec(nvar, 5.0);
  p.f = [](const Vec& x) {
    double s = 0;
    for (double v : x) s += sq(v - 1);
    return s;
  };
  p.grad = [](const Vec& x) {
    Vec g(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) g[i] = 2 * (x[i] - 1);
    return g;
  };
  p.con = [ncon, neqc, nvar](const Vec& x) {
    Vec c(ncon);
    for (int j = 0; j < ncon; ++j) c[j] = j < neqc ? x[j % nvar] - 1 : x[j % nvar] + 10;
    return c;
  };
  p.jac = [ncon, nvar](const Vec&) {
    std::vector<Vec> a(ncon, Vec(nvar, 0.0));
    for (int j = 0; j < ncon; ++j) a[j][j % nvar] = 1;
    return a;
  };
  p.xstar = Vec(nvar, 1.0);
  return p;
}

// The required lengths (worked out from the length formula by hand), the
// combined code for a WORK or a JWORK one element short, with nothing
// changed, and a complete run in workspaces of exactly the required lengths.
TEST(SqpWorkspace, OneShortOfTheRequiredLengths) {
  struct Case {
    int ncon, neqc, nvar, lenwork, lenjwork;
  };
  const Case cases[] = {
      {0, 0, 1, 69, 4},    {0, 0, 5, 411, 12},  {0, 0, 10, 1221, 22},
      {1, 1, 2, 120, 6},   {3, 2, 3, 194, 9},   {2, 1, 4, 302, 11},
      {3, 3, 5, 348, 12},  {4, 0, 7, 804, 20},  {8, 0, 10, 1533, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ncon << " " << c.neqc << " " << c.nvar);
    EXPECT_EQ(vrfb::sqp::sqpWorkTested(c.ncon, c.neqc, c.nvar), c.lenwork);
    EXPECT_EQ(vrfb::sqp::sqpJworkNeeded(c.ncon, c.neqc, c.nvar), c.lenjwork);
    const int code = 1000 * c.lenwork + std::max(10, c.lenjwork);
    const Problem p = shaped(c.ncon, c.neqc, c.nvar);
    for (auto [lw, ljw] : {std::pair{c.lenwork - 1, c.lenjwork}, {c.lenwork, c.lenjwork - 1}}) {
      const int ldcon = std::max(1, c.ncon);
      Vec x = p.x0, grad(c.nvar + 1, 3.0), cval(ldcon, 1.0), cjac(ldcon * (c.nvar + 1), 2.0);
      Vec work(lw, 7.0);
      std::vector<int> jwork(ljw, 7);
      double acc = -1e-9;
      int iter = 50, mode = 0;
      SqpState state;
      SQPOPT(c.ncon, c.neqc, ldcon, c.nvar, x.data(), p.xlow.data(), p.xupp.data(), 1.0,
             cval.data(), grad.data(), cjac.data(), acc, iter, mode, work.data(), lw,
             jwork.data(), ljw, state);
      EXPECT_EQ(mode, code);
      EXPECT_EQ(x, p.x0);
      EXPECT_EQ(grad, Vec(c.nvar + 1, 3.0));
      EXPECT_EQ(cjac, Vec(ldcon * (c.nvar + 1), 2.0));
      EXPECT_EQ(acc, -1e-9);
      EXPECT_EQ(iter, 50);
      EXPECT_EQ(work, Vec(lw, 7.0));
      EXPECT_EQ(jwork, std::vector<int>(ljw, 7));
    }
    for (double acc : {1e-9, -1e-9}) {
      Driver d(p, acc, 100, {.lenwork = c.lenwork, .lenjwork = c.lenjwork});
      EXPECT_EQ(d.run(), 0);
      for (int i = 0; i < c.nvar; ++i) EXPECT_NEAR(d.x()[i], 1.0, 1e-6);
    }
  }
}

}  // namespace
