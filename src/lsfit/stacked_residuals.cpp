#include "lsfit/stacked_residuals.h"

#include <cassert>
#include <utility>

namespace vrfb::lsfit {

StackedResiduals::StackedResiduals(std::vector<const ResidualModel*> parts, std::vector<double> weights)
    : parts_(std::move(parts)), weights_(std::move(weights)) {
  assert(!parts_.empty());
  if (weights_.empty()) weights_.assign(parts_.size(), 1.0);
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

Evaluation StackedResiduals::evaluatePart(int e, const double* x, double* r,
                                          unsigned char* counted) const {
  const Evaluation result = parts_[e]->evaluate(x, r, counted);
  if (result.ok) weigh(e, r);
  return result;
}

std::int64_t StackedResiduals::combinedPiece(const std::vector<Evaluation>& parts) {
  if (parts.size() == 1) return parts.front().piece;
  // Each part's piece mixed into the whole (a multiply-xorshift hash).
  std::uint64_t h = 0x9e3779b97f4a7c15ULL;
  for (const Evaluation& e : parts) {
    h ^= static_cast<std::uint64_t>(e.piece) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 31;
  }
  return static_cast<std::int64_t>(h);
}

Evaluation StackedResiduals::evaluate(const double* x, double* r, unsigned char* counted) const {
  std::vector<Evaluation> parts(parts_.size());
  for (int e = 0; e < partCount(); ++e) {
    parts[e] = evaluatePart(e, x, r + offsets_[e], counted == nullptr ? nullptr : counted + offsets_[e]);
    if (!parts[e].ok) return parts[e];
  }
  return {true, combinedPiece(parts)};
}

double StackedResiduals::objectiveDivisor() const {
  if (parts_.size() == 1) return parts_.front()->objectiveDivisor();
  const double P = parameterCount();
  double compared = 0;
  for (const ResidualModel* p : parts_) compared += p->objectiveDivisor() + P;
  return compared - P;
}

}  // namespace vrfb::lsfit
