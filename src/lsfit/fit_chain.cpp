/*
 * Joins successive fits into one result. run and offer fix the offsets and pass the part to add,
 * which counts its work and keeps its result and trace only when it is taken. finish hands over
 * the totals and empties the chain.
 */
#include "lsfit/fit_chain.h"

#include <cassert>
#include <utility>

namespace vrfb::lsfit {

IterationRecord FitChain::countedOn(IterationRecord r, int phase, const Offsets& from) {
  if (phase != kOwnPhases) r.phase = phase;
  // Indexes by r.phase, which must be 0 or 1: with iteration[1] = 5, record 2 of phase 1 becomes
  // 7.
  r.iteration += from.iteration[r.phase];
  r.evaluations += from.evaluations;
  return r;
}

const FitResult& FitChain::run(int phase, FunctionRef<FitResult(Observer)> part, Take take) {
  assert(phase == 0 || phase == 1 || phase == kOwnPhases);
  // Taken before the part runs, so shown and stored records get the same numbers.
  const Offsets from = offsets();
  auto shown = [&](const IterationRecord& r) {
    if (onIteration_) onIteration_(countedOn(r, phase, from));
  };
  return add(phase, part(shown), take, from);
}

const FitResult& FitChain::offer(int phase, FitResult part, Take take) {
  assert(phase == 0 || phase == 1 || phase == kOwnPhases);
  return add(phase, std::move(part), take, offsets());
}

const FitResult& FitChain::add(int phase, FitResult part, Take take, const Offsets& from) {
  spent_ += part.evaluations;
  iterations_ += part.iterations;
  const bool taken = !have_ || take == Take::Always ||
                     (part.ok && (!result_.ok || part.sse < result_.sse));
  if (taken) {
    for (IterationRecord& r : part.trace) {
      r = countedOn(r, phase, from);
      next_[r.phase] = r.iteration + 1;
    }
    trace_.insert(trace_.end(), part.trace.begin(), part.trace.end());
    result_ = std::move(part);
    have_ = true;
  }
  // Restores the chain's totals, since a part just taken brought its own counts.
  result_.evaluations = spent_;
  result_.iterations = iterations_;
  return result_;
}

FitResult FitChain::finish() {
  FitResult f = std::move(result_);
  f.evaluations = spent_;
  f.iterations = iterations_;
  f.trace = std::move(trace_);
  *this = FitChain(onIteration_);
  return f;
}

}  // namespace vrfb::lsfit
