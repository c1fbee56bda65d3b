/*
 * Turns one simulation into the residual vector the fitting numerics ask for. Both evaluate
 * overloads end in rowResiduals, which flattens the rows and attaches the success flag and the
 * smooth piece; the shorter overload drops the rows afterwards.
 */
#include "estimation/row_residuals.h"

#include "io/console_sink.h"

namespace vrfb::estimation {

namespace {
// Each stage's reached count (at most kMaxRows) and its ending (one of four)
// pack into the piece as reached * 4 + ending, which stays below this.
constexpr std::int64_t kStageRange = 1024;
// With 200 rows the largest stage piece is 200 * 4 + 3 = 803, so stage two's part cannot carry
// into stage one's.
static_assert(kMaxRows * 4 + 3 < kStageRange);

std::int64_t stagePiece(int reached, cell::StageEnding ending) {
  return static_cast<std::int64_t>(reached) * 4 + static_cast<int>(ending);
}
}  // namespace

std::int64_t smoothPiece(const SimulationRows& rows) {
  return stagePiece(rows.reached[0], rows.ending[0]) * kStageRange +
         stagePiece(rows.reached[1], rows.ending[1]);
}

lsfit::Evaluation rowResiduals(const SimulationRows& rows, double* r, unsigned char* counted) {
  const int M = 2 * rows.N;
  for (int k = 0; k < M; ++k) {
    r[k] = rows.rows[k].residual;
    if (counted != nullptr) counted[k] = rows.rows[k].counted ? 1 : 0;
  }
  // r is filled even when rows.ok is false, so a caller has to look at the flag before using it.
  return lsfit::Evaluation{rows.ok, smoothPiece(rows)};
}

lsfit::Evaluation RowResiduals::evaluate(const double* x, double* r,
                                         unsigned char* counted) const {
  SimulationRows rows;
  return evaluate(x, r, counted, rows);
}

lsfit::Evaluation RowResiduals::evaluate(const double* x, double* r, unsigned char* counted,
                                         SimulationRows& rows) const {
  // Counted before the simulation starts, so a failed one counts too.
  ++simulations_;
  {
    io::TextSink discarded;
    io::ScopedConsoleSink quiet(discarded);
    simulateRows(x, run_, rows);
  }
  return rowResiduals(rows, r, counted);
}

}  // namespace vrfb::estimation
