/*
 * Presents several residual models as one by giving each a slice of the shared output arrays,
 * found through the offsets summed up in the constructor. An evaluation visits the parts in order,
 * scales each slice by its weight and mixes the part's piece into a running hash, stopping at the
 * first part that fails. A single part skips the hash and keeps its own piece.
 */
#include "lsfit/stacked_residuals.h"

#include <cassert>
#include <cstddef>
#include <utility>

namespace vrfb::lsfit {

StackedResiduals::StackedResiduals(std::vector<const ResidualModel*> parts, std::vector<double> weights)
    : parts_(std::move(parts)), weights_(std::move(weights)) {
  assert(!parts_.empty());
  if (weights_.empty()) weights_.assign(parts_.size(), 1.0);
  // Parts of 3 and 5 residuals give offsets 0, 3, 8; the closing total lets partSize() subtract
  // neighbours for the last part too.
  offsets_.push_back(0);
  for (const ResidualModel* p : parts_) {
    assert(p->parameterCount() == parts_.front()->parameterCount());
    offsets_.push_back(offsets_.back() + p->residualCount());
  }
}

void StackedResiduals::weigh(int e, double* r) const {
  const double w = weights_[e];
  // A weight of 1 leaves the part's residuals as they are.
  if (w == 1.0) return;
  for (int i = 0; i < partSize(e); ++i) r[i] *= w;
}

void StackedResiduals::weighJacobian(int e, double* block) const {
  const double w = weights_[e];
  if (w == 1.0) return;
  const int n = partSize(e) * parameterCount();
  for (int i = 0; i < n; ++i) block[i] *= w;
}

Evaluation StackedResiduals::evaluatePart(int e, const double* x, double* r,
                                          unsigned char* counted) const {
  const Evaluation result = parts_[e]->evaluate(x, r, counted);
  if (result.ok) weigh(e, r);
  return result;
}

namespace {

constexpr std::uint64_t kPieceSeed = 0x9e3779b97f4a7c15ULL;

// One part's piece mixed into the hash h of those before it (a
// multiply-xorshift hash).
std::uint64_t mixedPiece(std::uint64_t h, std::int64_t piece) {
  // The shifted h makes the result depend on the order of the parts, not just on which pieces
  // occur.
  h ^= static_cast<std::uint64_t>(piece) + kPieceSeed + (h << 6) + (h >> 2);
  h *= 0xbf58476d1ce4e5b9ULL;
  return h ^ (h >> 31);
}

}  // namespace

std::int64_t StackedResiduals::combinedPiece(const std::vector<Evaluation>& parts) {
  // The one-part shortcut, the seed and the order must match evaluate(), or the same point would
  // get two different piece numbers.
  if (parts.size() == 1) return parts.front().piece;
  std::uint64_t h = kPieceSeed;
  for (const Evaluation& e : parts) h = mixedPiece(h, e.piece);
  return static_cast<std::int64_t>(h);
}

Evaluation StackedResiduals::evaluate(const double* x, double* r, unsigned char* counted) const {
  if (parts_.size() == 1) return evaluatePart(0, x, r, counted);
  // The pieces mixed as they come, so that an evaluation allocates nothing.
  std::uint64_t h = kPieceSeed;
  for (int e = 0; e < partCount(); ++e) {
    const Evaluation part =
        evaluatePart(e, x, r + offsets_[e], counted == nullptr ? nullptr : counted + offsets_[e]);
    // The rows of later parts stay unwritten here, so r is usable only when the result is ok.
    if (!part.ok) return part;
    h = mixedPiece(h, part.piece);
  }
  return {true, static_cast<std::int64_t>(h)};
}

bool StackedResiduals::providesJacobian() const {
  for (const ResidualModel* p : parts_) {
    if (!p->providesJacobian()) return false;
  }
  return true;
}

Evaluation StackedResiduals::evaluateWithJacobian(const double* x, double* r,
                                                  unsigned char* counted, double* jacobian,
                                                  bool& derivatives) const {
  const int P = parameterCount();
  derivatives = true;
  std::uint64_t h = kPieceSeed;
  for (int e = 0; e < partCount(); ++e) {
    double* rows = r + offsets_[e];
    // Row-major, so a part starting at row 3 with P = 4 begins at element 12; the cast keeps the
    // product from overflowing int.
    double* block = jacobian + static_cast<std::ptrdiff_t>(offsets_[e]) * P;
    bool own = false;
    const Evaluation part = parts_[e]->evaluateWithJacobian(
        x, rows, counted == nullptr ? nullptr : counted + offsets_[e], block, own);
    if (!part.ok) {
      derivatives = false;
      return part;
    }
    weigh(e, rows);
    if (own) weighJacobian(e, block);
    // One part without derivatives clears the flag for the whole stack, but the loop goes on
    // because the remaining residuals are still needed.
    derivatives = derivatives && own;
    if (parts_.size() == 1) return part;
    h = mixedPiece(h, part.piece);
  }
  return {true, static_cast<std::int64_t>(h)};
}

double StackedResiduals::objectiveDivisor() const {
  if (parts_.size() == 1) return parts_.front()->objectiveDivisor();
  const double P = parameterCount();
  double compared = 0;
  for (const ResidualModel* p : parts_) compared += p->objectiveDivisor() + P;
  // With P = 3 and divisors 7 and 5: (7 + 3) + (5 + 3) - 3 = 15, the shared parameters being
  // subtracted once.
  return compared - P;
}

}  // namespace vrfb::lsfit
