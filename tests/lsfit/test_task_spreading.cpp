// The batches spread over processes (task_spreader.h), as two processes in
// one: a first run makes every task and keeps the bytes of each result; a
// second makes only the odd tasks and reads the even ones' results from
// those bytes, as a process that ran none of them would. Its multi-start
// table and profiles must be the first's to the last bit, so the codecs
// carry everything a task leaves. And the bytes of a fit read back only
// whole.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "lsfit/least_squares.h"
#include "lsfit/multistart.h"
#include "lsfit/profile.h"
#include "lsfit/result_codec.h"
#include "lsfit/task_spreader.h"
#include "lsfit/uncertainty.h"
#include "test_models.h"

namespace vrfb::lsfit::test {
namespace {

// Makes every task, keeps each batch's bytes.
class Recorder final : public TaskSpreader {
 public:
  void run(int count, FunctionRef<void(int)> task, const TaskCodec& codec,
           FunctionRef<void(int)> finished, TaskTally*) override {
    std::vector<std::string>& batch = batches.emplace_back();
    for (int i = 0; i < count; ++i) {
      task(i);
      batch.push_back(codec.encode(i));
      if (finished) finished(i);
    }
  }
  std::vector<std::vector<std::string>> batches;
};

// Makes the odd tasks, reads the even ones from the recorder's bytes.
class Replayer final : public TaskSpreader {
 public:
  explicit Replayer(const Recorder& r) : recorded_(r) {}
  void run(int count, FunctionRef<void(int)> task, const TaskCodec& codec,
           FunctionRef<void(int)> finished, TaskTally*) override {
    ASSERT_LT(next_, recorded_.batches.size());
    const std::vector<std::string>& batch = recorded_.batches[next_++];
    ASSERT_EQ(batch.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      if (i % 2 == 1) {
        task(i);
      } else {
        EXPECT_TRUE(codec.decode(i, batch[i]));
      }
      if (finished) finished(i);
    }
  }
  bool allReplayed() const { return next_ == recorded_.batches.size(); }

 private:
  const Recorder& recorded_;
  std::size_t next_ = 0;
};

// The same bits (NaN too).
void expectSame(double a, double b) {
  EXPECT_EQ(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b)) << a << " " << b;
}

void expectSame(const std::vector<double>& a, const std::vector<double>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) expectSame(a[i], b[i]);
}

void expectSame(const FitResult& a, const FitResult& b) {
  EXPECT_EQ(a.ok, b.ok);
  expectSame(a.x, b.x);
  expectSame(a.sse, b.sse);
  expectSame(a.objective, b.objective);
  EXPECT_EQ(a.evaluations, b.evaluations);
  EXPECT_EQ(a.iterations, b.iterations);
  EXPECT_EQ(a.stop, b.stop);
  EXPECT_EQ(a.reason, b.reason);
  ASSERT_EQ(a.trace.size(), b.trace.size());
  for (std::size_t i = 0; i < a.trace.size(); ++i) {
    const IterationRecord &s = a.trace[i], &t = b.trace[i];
    EXPECT_EQ(s.phase, t.phase);
    EXPECT_EQ(s.iteration, t.iteration);
    EXPECT_EQ(s.accepted, t.accepted);
    expectSame(s.objective, t.objective);
    expectSame(s.step, t.step);
    expectSame(s.trustRadius, t.trustRadius);
    EXPECT_EQ(s.evaluations, t.evaluations);
    expectSame(s.x, t.x);
  }
}

void expectSame(const ProfileEnd& a, const ProfileEnd& b) {
  EXPECT_EQ(a.x.has_value(), b.x.has_value());
  expectSame(a.x.value_or(0.0), b.x.value_or(0.0));
  EXPECT_EQ(a.atBound, b.atBound);
}

const double kLo[2] = {-4, -2}, kHi[2] = {3, 3};

// Several minima in x0, none where x0 > 0.7 (replacement rounds).
FunctionModel wavy() {
  return FunctionModel(3, 2, [](const double* x, double* r) {
    r[0] = std::sin(3 * x[0]) + 0.1 * x[0] - 0.5;
    r[1] = x[1] - 1.0;
    r[2] = 0.01;
    return Evaluation{x[0] <= 0.7, 0};
  });
}

MultistartResult multistart(const FunctionModel& model, TaskSpreader* spreader) {
  auto fitter = [&](const double* x0) {
    return fitLeastSquares(model, x0, kLo, kHi, {0, 1}, FitSettings(), TaskRunner());
  };
  return runMultistart(12, {0.3, 0.0}, kLo, kHi, fitter, TaskRunner(nullptr, spreader));
}

TEST(TaskSpreading, AMultistartWithHalfItsFitsReadFromBytesIsTheSame) {
  const FunctionModel model = wavy();
  const MultistartResult here = multistart(model, nullptr);
  ASSERT_GT(here.replacementPoints, 0);  // more than one round
  Recorder recorder;
  multistart(model, &recorder);
  ASSERT_GT(recorder.batches.size(), 1u);
  Replayer replayer(recorder);
  const MultistartResult spread = multistart(model, &replayer);
  EXPECT_TRUE(replayer.allReplayed());
  EXPECT_EQ(spread.replacementPoints, here.replacementPoints);
  ASSERT_EQ(spread.table.size(), here.table.size());
  for (std::size_t i = 0; i < here.table.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(spread.table[i].start, here.table[i].start);
    EXPECT_EQ(spread.table[i].point, here.table[i].point);
    expectSame(spread.table[i].x0, here.table[i].x0);
    expectSame(spread.table[i].fit, here.table[i].fit);
  }
}

// y = a exp(-b t) + c at t = 0..9, with noise: profiles that bend, and a
// bound that cuts one.
FunctionModel decay() {
  return FunctionModel(10, 3, [](const double* x, double* r) {
    const double noise[10] = {0.02, -0.01, 0.03, -0.02, 0.01, -0.03, 0.02, 0.0, -0.01, 0.015};
    for (int i = 0; i < 10; ++i) {
      const double t = i;
      r[i] = 2.0 * std::exp(-0.4 * t) + 0.5 + noise[i] - (x[0] * std::exp(-x[1] * t) + x[2]);
    }
    return Evaluation{true, 0};
  });
}

std::vector<Profile> profiles(const FunctionModel& model, TaskSpreader* spreader) {
  const double lo[3] = {0.1, 0.01, 0.45}, hi[3] = {5, 2, 2};
  const double start[3] = {1, 1, 1};
  const FitResult f = fitLeastSquares(model, start, lo, hi, {0, 1, 2}, FitSettings(), TaskRunner());
  const Uncertainty u = analyseUncertainty(model, f.x.data(), lo, hi, {"a", "b", "c"}, TaskRunner());
  return computeProfiles(model, f.x, u.sse, u.sigma2, u.linear.standardErrors,
                         u.linear.covariance, lo, hi, ProfileSettings{},
                         TaskRunner(nullptr, spreader));
}

TEST(TaskSpreading, ProfilesWithHalfTheirWalksReadFromBytesAreTheSame) {
  const FunctionModel model = decay();
  const std::vector<Profile> here = profiles(model, nullptr);
  ASSERT_EQ(here.size(), 3u);
  Recorder recorder;
  profiles(model, &recorder);
  Replayer replayer(recorder);
  const std::vector<Profile> spread = profiles(model, &replayer);
  EXPECT_TRUE(replayer.allReplayed());
  ASSERT_EQ(spread.size(), here.size());
  bool someEnd = false;
  for (std::size_t k = 0; k < here.size(); ++k) {
    SCOPED_TRACE(k);
    const Profile &a = spread[k], &b = here[k];
    someEnd = someEnd || b.low.x || b.high.x;
    ASSERT_EQ(a.points.size(), b.points.size());
    for (std::size_t i = 0; i < b.points.size(); ++i) {
      expectSame(a.points[i].x, b.points[i].x);
      expectSame(a.points[i].sse, b.points[i].sse);
      expectSame(a.points[i].q, b.points[i].q);
      EXPECT_EQ(a.points[i].evaluations, b.points[i].evaluations);
      expectSame(a.points[i].fitted, b.points[i].fitted);
    }
    expectSame(a.low, b.low);
    expectSame(a.high, b.high);
    EXPECT_EQ(a.lowerMinimum, b.lowerMinimum);
    EXPECT_EQ(a.evaluations, b.evaluations);
  }
  EXPECT_TRUE(someEnd);
}

TEST(TaskSpreading, AFitReadsBackOnlyFromItsWholeBytes) {
  FitResult fit;
  fit.ok = false;
  fit.x = {1.5, -0.0, std::numeric_limits<double>::denorm_min()};
  fit.sse = fit.objective = std::numeric_limits<double>::quiet_NaN();
  fit.stop = StopReason::ModelFailed;
  fit.reason = std::string("two\nlines and a \0 byte", 22);
  fit.trace.resize(2);
  fit.trace[1].x = {std::numeric_limits<double>::infinity()};
  fit.trace[1].accepted = true;
  const std::string bytes = encodeFit(fit);
  FitResult back;
  ASSERT_TRUE(decodeFit(bytes, back));
  expectSame(back, fit);
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    FitResult cut;
    EXPECT_FALSE(decodeFit(bytes.substr(0, n), cut)) << n;
  }
  FitResult longer;
  EXPECT_FALSE(decodeFit(bytes + '\0', longer));
  // A length beyond what is there is refused, not allocated.
  std::string huge = bytes;
  huge.replace(8, 8, std::string("\xff\xff\xff\xff\xff\xff\xff\x0f", 8));  // the length of x
  EXPECT_FALSE(decodeFit(huge, longer));
}

}  // namespace
}  // namespace vrfb::lsfit::test
