// StackedResiduals: one residual model made of several with the same
// parameters (the parts: each experiment of a joint fit), their residual
// vectors one after another, each part's scaled by its weight:
//
//   r = (w_1 r_1(x), w_2 r_2(x), ..., w_E r_E(x)),   M = M_1 + ... + M_E
//
// so that the sum of squares is sum_e w_e^2 SSE_e and the fit, the
// Jacobian, the uncertainty, the profiles and the multi-start see one
// residual vector. A point has residuals when every part has them there;
// its smooth piece is that of the part with one part, and otherwise a mix of
// the parts' pieces (a 64-bit hash: two points on different pieces of some
// part get the same number only by a coincidence of about 2^-64). The
// divisor of the objective is the parts' compared values together less the
// parameters, sum_e (divisor_e + P) - P: with the parts' own divisors
// M_e - P that is M - P, and with one part its own divisor.
//
// With one part of weight 1 the model is that part, bit for bit (its
// residuals, piece and divisor unchanged). A capability of the parts beyond
// evaluate() is the stack of theirs: rows offset(e) .. offset(e) + M_e - 1
// belong to part e, scaled by weight(e).
#pragma once

#include <cstdint>
#include <vector>

#include "lsfit/residual_model.h"

namespace vrfb::lsfit {

class StackedResiduals final : public ResidualModel {
 public:
  // The parts (at least one, each with the same parameter count) must
  // outlive the model; weights empty: 1 for each.
  explicit StackedResiduals(std::vector<const ResidualModel*> parts,
                            std::vector<double> weights = {});

  int parameterCount() const override { return parts_.front()->parameterCount(); }
  int residualCount() const override { return offsets_.back(); }
  Evaluation evaluate(const double* x, double* r, unsigned char* counted) const override;
  double objectiveDivisor() const override;
  // The exact Jacobian where every part provides one: part e's rows of it
  // are its own, scaled by its weight (derivatives only where every part has
  // them at x).
  bool providesJacobian() const override;
  Evaluation evaluateWithJacobian(const double* x, double* r, unsigned char* counted,
                                  double* jacobian, bool& derivatives) const override;

  // Part e's residuals r[M_e], as the part evaluated them, scaled by its weight.
  void weigh(int e, double* r) const;
  // Part e's rows of a Jacobian, block[M_e x P] row-major as the part gave
  // them, scaled by its weight.
  void weighJacobian(int e, double* block) const;
  // Part e alone into its rows r[M_e] (and counted[M_e]), weighted.
  Evaluation evaluatePart(int e, const double* x, double* r, unsigned char* counted) const;
  // The piece of a point from its parts' evaluations, as evaluate() names it.
  static std::int64_t combinedPiece(const std::vector<Evaluation>& parts);

  int partCount() const { return static_cast<int>(parts_.size()); }
  const ResidualModel& part(int e) const { return *parts_[e]; }
  int offset(int e) const { return offsets_[e]; }
  int partSize(int e) const { return offsets_[e + 1] - offsets_[e]; }
  double weight(int e) const { return weights_[e]; }

 private:
  std::vector<const ResidualModel*> parts_;
  std::vector<double> weights_;
  std::vector<int> offsets_;  // [E + 1]: where each part's rows begin, then M
};

}  // namespace vrfb::lsfit
