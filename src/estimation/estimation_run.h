// The course of one estimation run after its inputs have been read: the
// optimizer loop (sqp_loop.h) from the starting point, its evaluations run
// side by side, and the final report on the console.
//
// Every evaluation is 1 + 5 simulations, run side by side on the run's
// worker pool; a request at the very point of the evaluation before it (the
// same bits) is answered from that evaluation's record without its six
// simulations. After MODE 8 and 9 the report is made as after 0, and one
// notice on standard error says that the result is not a converged optimum
// and why.
//
// A starting value outside its bounds is moved onto the nearer bound before
// the first evaluation, with one notice on standard error for each such
// value; a start within the bounds is used exactly as read.
//
// The run stops without a report when a number it cannot go on with
// appears (see sqp_loop.h).
//
// Console lines: those of the optimizer loop (sqp_loop.h), then the final
// report (see report.h) with the objective at the final point (from the
// record when that is the point of the last evaluation, as it mostly is).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "estimation/run_inputs.h"
#include "estimation/sqp_loop.h"
#include "parallel/worker_pool.h"

namespace vrfb::estimation {

// The most simulations that run side by side: the six of one evaluation.
inline constexpr int kSimulationsPerEvaluation = 1 + kParameters;

// All state of one run, owned by the caller for the whole run: the
// optimizer's workspace (X starts at guess.txt) and the run's pool.
struct EstimationRun : SqpWorkspace {
  // threads >= 1: how many threads the evaluations may use (the caller's
  // included); a pool of min(threads, 6) is started, and with 1 everything
  // runs on the calling thread.
  EstimationRun(const RunDescription& description, int threads);
  // The same with a pool the caller started (and keeps until the run ends),
  // for instance before it read the inputs, so that its workers are up by
  // the first evaluation. An evaluation gives it six tasks: more threads
  // than six gain nothing.
  EstimationRun(const RunDescription& description, parallel::WorkerPool& pool);

  const RunDescription& description;      // the run's inputs, read once
  std::unique_ptr<parallel::WorkerPool> ownPool;  // the pool, if the run started it
  parallel::WorkerPool& pool;             // runs the simulations of an evaluation
  long simulations = 0;                   // two-stage simulations run so far
};

// Objective and gradient at run.X into FVAL and GRAD, with the same bits as
// ESTIMATE followed by MY_GRAD: the six points (X and the five points of
// gradientPoints, which leaves X as MY_GRAD does) are formed first, then
// simulated side by side on the pool. What each simulation prints is
// collected and written to the console afterwards in the sequential order:
// the objective's simulation, then the gradient's in variable order (none of
// these when FVAL is a NaN, where MY_GRAD would not simulate), so the
// transcript is the same with any thread count.
// Each call runs the six simulations and records the evaluation in run.last.
void evaluate(EstimationRun& run);

// evaluate(run), unless run.X has the bits of the point of the last
// evaluation: then that evaluation's record is replayed (FVAL, GRAD, the
// point it left in X, its console text), which is what evaluate() would
// give, without simulating. The optimizer loop and the report use this.
void evaluateOrRecall(EstimationRun& run);

// A start outside the bounds moved onto the nearer bound (the optimizer
// keeps its iterates within the bounds only from a start within them), with
// one notice on standard error for each value moved; a value within its
// bounds is left exactly as it is.
void projectStart(double* X, const RunInputs& in);

// Steps after the inputs are read: the start moved into the bounds, initial
// evaluation, optimizer loop, final report on the console (ending with the
// five coefficient lines) and, after MODE 8 or 9, the notice on standard
// error. On return FVAL holds the objective at the final X and MODE the
// optimizer's final code. Returns an error when a number was not finite
// (then no report is made). `observe`, if given, sees every new iterate.
// The steps after the optimizer loop: the final report at w.X (from the
// record of the last evaluation, or `evaluate` afresh) and the notice after
// MODE 8 or 9; an error when a number was not finite. runEstimation ends
// so, and so does an optimisation of another objective that reports as the
// estimation does (a joint fit of several experiments).
[[nodiscard]] std::optional<RunError> reportEstimation(SqpWorkspace& w, Evaluator evaluate);

[[nodiscard]] std::optional<RunError> runEstimation(EstimationRun& run,
                                                    Optimizer optimizer = sqp::SQPOPT,
                                                    IterateObserver observe = nullptr);

}  // namespace vrfb::estimation
