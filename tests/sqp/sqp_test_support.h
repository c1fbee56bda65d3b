// Shared scaffolding of the optimizer tests: a problem in the optimizer's
// form, the caller's side of the reverse-communication loop, and the
// literature problems more than one test file solves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "sqp/sqpopt.h"

namespace vrfb::sqp::test {

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
using Vec = std::vector<double>;

inline double sq(double v) { return v * v; }
inline double cube(double v) { return v * v * v; }

// A problem in the optimizer's form: c_j(x) = 0 for j <= neqc, c_j(x) >= 0
// after that. jac fills rows[j][i] = d c_j / d x_i. A NaN bound is no bound.
struct Problem {
  std::string name;
  int nvar = 0, ncon = 0, neqc = 0;
  Vec x0, xlow, xupp;
  std::function<double(const Vec&)> f;
  std::function<Vec(const Vec&)> grad;
  std::function<Vec(const Vec&)> con = [](const Vec&) { return Vec{}; };
  std::function<std::vector<Vec>(const Vec&)> jac = [](const Vec&) {
    return std::vector<Vec>{};
  };
  Vec xstar;
  double fstar = 0;
  // The runs stop when the objective changes by less than ACC, which leaves
  // x about sqrt(ACC) from the optimum where the objective is flat.
  double xtol = 1e-4;
  double acc = 1e-9;
};

// One exit of the optimizer as the caller sees it.
struct Exit {
  int mode;
  Vec x;
  bool operator==(const Exit&) const = default;
};

// Storage the caller passes; a negative value takes the default: LDCON =
// max(1, NCON) and the workspace lengths the optimizer needs for it.
struct Sizes {
  int ldcon = -1;
  int lenwork = -1;
  int lenjwork = -1;
};

// The caller's side of the reverse-communication loop, with workspaces of
// exactly the lengths passed (so AddressSanitizer sees any overrun) and a
// record of every exit. The objective and the constraints are evaluated at
// the start point on construction.
class Driver {
 public:
  Driver(const Problem& p, double acc, int maxiter, Sizes sizes = {})
      : p_(p), ldcon_(sizes.ldcon >= 0 ? sizes.ldcon : std::max(1, p.ncon)), acc_(acc),
        iter_(maxiter), x_(p.x0), cval_(ldcon_, 0.0), grad_(p.nvar + 1, 0.0),
        cjac_(ldcon_ * (p.nvar + 1), 0.0),
        work_(sizes.lenwork >= 0 ? sizes.lenwork
                                 : sqpWorkNeeded(p.ncon, p.neqc, ldcon_, p.nvar),
              0.0),
        jwork_(sizes.lenjwork >= 0 ? sizes.lenjwork : sqpJworkNeeded(p.ncon, p.neqc, p.nvar),
               0) {
    evalF();
    evalG();
  }

  // One call with the current MODE; answers the request it returns.
  int step() {
    SQPOPT(p_.ncon, p_.neqc, ldcon_, p_.nvar, x_.data(), p_.xlow.data(), p_.xupp.data(), fval_,
           cval_.data(), grad_.data(), cjac_.data(), acc_, iter_, mode_, work_.data(),
           static_cast<int>(work_.size()), jwork_.data(), static_cast<int>(jwork_.size()),
           state_);
    exits_.push_back({mode_, x_});
    if (mode_ == 1) evalF();
    if (mode_ == -1) evalG();
    return mode_;
  }

  // Calls until a final exit; returns its MODE.
  int run(int maxCalls = 200000) {
    for (int calls = 0; calls < maxCalls; ++calls) {
      if (int m = step(); m != 1 && m != -1) return m;
    }
    ADD_FAILURE() << "no final exit";
    return mode_;
  }

  const Vec& x() const { return x_; }
  double fval() const { return fval_; }
  int iter() const { return iter_; }
  double acc() const { return acc_; }
  const Vec& work() const { return work_; }
  const std::vector<Exit>& exits() const { return exits_; }
  // The iterates accepted so far (the points of the exits -1), in order.
  std::vector<Vec> iterates() const {
    std::vector<Vec> out;
    for (const Exit& e : exits_) {
      if (e.mode == -1) out.push_back(e.x);
    }
    return out;
  }

 private:
  void evalF() {
    fval_ = p_.f(x_);
    const Vec c = p_.con(x_);
    std::copy(c.begin(), c.end(), cval_.begin());
  }
  void evalG() {
    const Vec g = p_.grad(x_);
    std::copy(g.begin(), g.end(), grad_.begin());
    const std::vector<Vec> rows = p_.jac(x_);
    for (int j = 0; j < p_.ncon; ++j)
      for (int i = 0; i < p_.nvar; ++i) cjac_[j + i * ldcon_] = rows[j][i];
  }

  const Problem p_;
  int ldcon_;
  double acc_;
  int iter_;
  int mode_ = 0;
  Vec x_;
  double fval_ = 0;
  Vec cval_, grad_, cjac_, work_;
  std::vector<int> jwork_;
  SqpState state_;
  std::vector<Exit> exits_;
};

// x within the bounds of p, up to a rounding of 1e-12 relative.
inline bool within(const Problem& p, const Vec& x) {
  for (int i = 0; i < p.nvar; ++i) {
    const double tol = 1e-12 * (1 + std::fabs(x[i]));
    if (x[i] < p.xlow[i] - tol || x[i] > p.xupp[i] + tol) return false;  // NaN never compares
  }
  return true;
}

// ---------------------------------------------------------------------------
// Problems. HSn is problem n of the classic collection of constrained test
// problems, with its published start point and optimum.

inline Problem hs28() {
  Problem p;
  p.name = "HS28";
  p.nvar = 3;
  p.ncon = 1;
  p.neqc = 1;
  p.x0 = {-4, 1, 1};
  p.xlow = Vec(3, NaN);
  p.xupp = Vec(3, NaN);
  p.f = [](const Vec& x) { return sq(x[0] + x[1]) + sq(x[1] + x[2]); };
  p.grad = [](const Vec& x) {
    return Vec{2 * (x[0] + x[1]), 2 * (x[0] + x[1]) + 2 * (x[1] + x[2]), 2 * (x[1] + x[2])};
  };
  p.con = [](const Vec& x) { return Vec{x[0] + 2 * x[1] + 3 * x[2] - 1}; };
  p.jac = [](const Vec&) { return std::vector<Vec>{{1, 2, 3}}; };
  p.xstar = {0.5, -0.5, 0.5};
  return p;
}

inline Problem hs35() {
  Problem p;
  p.name = "HS35";
  p.nvar = 3;
  p.ncon = 1;
  p.x0 = {0.5, 0.5, 0.5};
  p.xlow = Vec(3, 0.0);
  p.xupp = Vec(3, NaN);
  p.f = [](const Vec& x) {
    return 9 - 8 * x[0] - 6 * x[1] - 4 * x[2] + 2 * sq(x[0]) + 2 * sq(x[1]) + sq(x[2]) +
           2 * x[0] * x[1] + 2 * x[0] * x[2];
  };
  p.grad = [](const Vec& x) {
    return Vec{-8 + 4 * x[0] + 2 * x[1] + 2 * x[2], -6 + 4 * x[1] + 2 * x[0],
               -4 + 2 * x[2] + 2 * x[0]};
  };
  p.con = [](const Vec& x) { return Vec{3 - x[0] - x[1] - 2 * x[2]}; };
  p.jac = [](const Vec&) { return std::vector<Vec>{{-1, -1, -2}}; };
  p.xstar = {4.0 / 3, 7.0 / 9, 4.0 / 9};
  p.fstar = 1.0 / 9;
  return p;
}

}  // namespace vrfb::sqp::test
