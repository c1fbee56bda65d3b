// Test doubles of the residual model with answers known in closed form.
#pragma once

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "lsfit/residual_model.h"

namespace vrfb::lsfit::test {

// r(x) = y - A x with A [M x P] row-major: the textbook linear model.
class LinearModel final : public ResidualModel {
 public:
  LinearModel(int M, int P, std::vector<double> A, std::vector<double> y)
      : M_(M), P_(P), A_(std::move(A)), y_(std::move(y)) {}
  int parameterCount() const override { return P_; }
  int residualCount() const override { return M_; }
  Evaluation evaluate(const double* x, double* r, unsigned char* counted) const override {
    for (int i = 0; i < M_; ++i) {
      double s = 0;
      for (int k = 0; k < P_; ++k) s += A_[i * P_ + k] * x[k];
      r[i] = y_[i] - s;
      if (counted != nullptr) counted[i] = 1;
    }
    return {true, 0};
  }

 private:
  int M_, P_;
  std::vector<double> A_, y_;
};

// Any residual function of x, with its piece and whether it has residuals.
class FunctionModel final : public ResidualModel {
 public:
  using Fn = std::function<Evaluation(const double* x, double* r)>;
  FunctionModel(int M, int P, Fn f) : M_(M), P_(P), f_(std::move(f)) {}
  int parameterCount() const override { return P_; }
  int residualCount() const override { return M_; }
  Evaluation evaluate(const double* x, double* r, unsigned char* counted) const override {
    if (counted != nullptr) {
      for (int i = 0; i < M_; ++i) counted[i] = 1;
    }
    return f_(x, r);
  }

 private:
  int M_, P_;
  Fn f_;
};

// Any residual function of x with its exact Jacobian: jac(x, J) fills
// J [M x P] row-major and says whether the model has derivatives at x.
// Counts the evaluations made with and without them.
class ExactModel final : public ResidualModel {
 public:
  using Fn = std::function<Evaluation(const double* x, double* r)>;
  using Jac = std::function<bool(const double* x, double* J)>;
  ExactModel(int M, int P, Fn f, Jac jac) : M_(M), P_(P), f_(std::move(f)), jac_(std::move(jac)) {}
  int parameterCount() const override { return P_; }
  int residualCount() const override { return M_; }
  Evaluation evaluate(const double* x, double* r, unsigned char* counted) const override {
    ++plain;
    if (counted != nullptr) {
      for (int i = 0; i < M_; ++i) counted[i] = 1;
    }
    return f_(x, r);
  }
  bool providesJacobian() const override { return true; }
  Evaluation evaluateWithJacobian(const double* x, double* r, unsigned char* counted,
                                  double* jacobian, bool& derivatives) const override {
    ++withDerivatives;
    if (counted != nullptr) {
      for (int i = 0; i < M_; ++i) counted[i] = 1;
    }
    const Evaluation e = f_(x, r);
    derivatives = e.ok && jac_(x, jacobian);
    return e;
  }
  mutable int plain = 0, withDerivatives = 0;

 private:
  int M_, P_;
  Fn f_;
  Jac jac_;
};

}  // namespace vrfb::lsfit::test
