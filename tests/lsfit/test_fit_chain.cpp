// A fit made of parts: the records counted on per phase and over every
// evaluation, the counts of parts taken or not, and which part's point the
// chain reports.
#include "lsfit/fit_chain.h"

#include <gtest/gtest.h>

#include <vector>

namespace vrfb::lsfit {
namespace {

// A finished part: `records` records (iterations 0 ..), `evaluations`
// evaluations, ending at x = {sse} with that sum of squares.
FitResult part(int records, int evaluations, double sse, int phase = 1) {
  FitResult f;
  f.ok = true;
  f.x = {sse};
  f.sse = sse;
  f.objective = sse;
  f.evaluations = evaluations;
  f.iterations = records - 1;
  for (int i = 0; i < records; ++i) {
    IterationRecord r;
    r.phase = phase;
    r.iteration = i;
    r.evaluations = evaluations * (i + 1) / records;
    r.x = f.x;
    f.trace.push_back(r);
  }
  return f;
}

TEST(FitChain, PartsCountOnAndTheLastTakenIsTheResult) {
  std::vector<IterationRecord> shown;
  auto show = [&](const IterationRecord& r) { shown.push_back(r); };
  FitChain chain(show);
  // An approach (3 records, 30 evaluations), a check (1), the exact phase.
  chain.run(0, [](FitChain::Observer o) {
    FitResult f = part(3, 30, 5.0);
    for (const IterationRecord& r : f.trace) o(r);
    return f;
  });
  chain.addEvaluations(1);
  chain.run(1, [](FitChain::Observer o) {
    FitResult f = part(2, 20, 2.0);
    for (const IterationRecord& r : f.trace) o(r);
    return f;
  });
  // A restart that ended higher counts, but is not taken; one lower is.
  chain.offer(kOwnPhases, part(4, 40, 3.0));
  chain.offer(kOwnPhases, part(2, 10, 1.0));
  EXPECT_EQ(chain.result().sse, 1.0);
  const FitResult f = chain.finish();
  EXPECT_EQ(f.sse, 1.0);
  EXPECT_EQ(f.evaluations, 30 + 1 + 20 + 40 + 10);
  EXPECT_EQ(f.iterations, 2 + 1 + 3 + 1);
  // The records of the parts taken: phase 0 from 0, phase 1 from 0, the
  // lower restart counted on from the exact phase's and from every
  // evaluation before it.
  ASSERT_EQ(f.trace.size(), 3u + 2u + 2u);
  EXPECT_EQ(f.trace[2].phase, 0);
  EXPECT_EQ(f.trace[2].iteration, 2);
  EXPECT_EQ(f.trace[3].phase, 1);
  EXPECT_EQ(f.trace[3].iteration, 0);
  EXPECT_EQ(f.trace[3].evaluations, 31 + 10);
  EXPECT_EQ(f.trace[5].iteration, 2);
  EXPECT_EQ(f.trace[6].iteration, 3);
  EXPECT_EQ(f.trace[6].evaluations, 30 + 1 + 20 + 40 + 10);
  // The parts run through the chain were shown as they came, counted on.
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[3].phase, 1);
  EXPECT_EQ(shown[3].evaluations, f.trace[3].evaluations);
}

TEST(FitChain, APartWithoutResidualsIsNotTakenOverOneWithThem) {
  FitChain chain;
  chain.offer(1, part(1, 5, 2.0), Take::Always);
  FitResult failed;
  failed.evaluations = 1;
  chain.offer(1, failed, Take::IfLower);
  EXPECT_TRUE(chain.result().ok);
  EXPECT_EQ(chain.result().sse, 2.0);
  EXPECT_EQ(chain.evaluations(), 6);
}

}  // namespace
}  // namespace vrfb::lsfit
