// FitChain: one fit made of parts run one after the other (the phases of a
// fit, a repeated approach, restarts from other points), reported as one
// FitResult.
//
//   records     each part's iteration records are tagged with the part's
//               phase (kOwnPhases: a part made of phases itself, such as a
//               whole fit, keeps its records' own) and counted on: their
//               iteration numbers from the last record of the same phase (a
//               phase's first part starts at its own 0), their evaluations
//               from everything the chain spent before the part (earlier
//               parts and addEvaluations)
//   result      the point, sums of squares, stop and reason of the part
//               taken last; a part is taken when it is the first, when it
//               is run with Take::Always, or, with Take::IfLower, when it
//               has residuals and a sum of squares below the result's
//   counts      evaluations and iterations over every part, taken or not
//   trace       the records of the parts taken, in order (a restart that
//               ended higher leaves only its count)
//
// The callback given to the chain (it must outlive the chain) sees the
// records of the parts run through run(), counted on, as they happen;
// offer() takes a finished fit (one made elsewhere, such as on another
// thread) without showing its records.
#pragma once

#include <vector>

#include "common/function_ref.h"
#include "lsfit/least_squares.h"

namespace vrfb::lsfit {

enum class Take { Always, IfLower };

inline constexpr int kOwnPhases = -1;

class FitChain {
 public:
  using Observer = FunctionRef<void(const IterationRecord&)>;

  explicit FitChain(Observer onIteration = nullptr) : onIteration_(onIteration) {}

  // Runs one part: `part` is given the callback for its records and
  // returns its fit. Returns the chain's result after it.
  const FitResult& run(int phase, FunctionRef<FitResult(Observer)> part, Take take = Take::Always);

  // A finished fit as a part of `phase` (its records not shown).
  const FitResult& offer(int phase, FitResult part, Take take = Take::IfLower);

  // Evaluations spent besides the parts (checks between them).
  void addEvaluations(int n) { spent_ += n; }

  bool empty() const { return !have_; }
  const FitResult& result() const { return result_; }
  int evaluations() const { return spent_; }

  // The chain as one fit (the chain is left empty).
  FitResult finish();

 private:
  // Where a part's records are counted on from.
  struct Offsets {
    int iteration[2];
    int evaluations;
  };
  Offsets offsets() const { return {{next_[0], next_[1]}, spent_}; }
  static IterationRecord countedOn(IterationRecord r, int phase, const Offsets& from);
  const FitResult& add(int phase, FitResult part, Take take, const Offsets& from);

  Observer onIteration_;
  FitResult result_;
  bool have_ = false;
  std::vector<IterationRecord> trace_;
  int spent_ = 0;       // evaluations of every part and check so far
  int iterations_ = 0;  // iterations of every part so far
  int next_[2] = {0, 0};  // the next iteration number of each phase
};

}  // namespace vrfb::lsfit
