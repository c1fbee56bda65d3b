// One two-stage simulation at a given point, shown as a table: what the
// program's --simulate option prints.
//
// The table is CSV on the given stream: a header line
//   stage,index,time,measured_voltage,V2,V3,V4,V5,H_pos,H_neg,voltage
// then one row per output time that each stage reached (stage 1 first): the
// stage, the output index i, the time the integrator returned there (the
// root time on the row where the stage hit its cut-off voltage; on the row of
// a failed integrator call, the time and state where it stopped, which are 0
// and the state the stage started from when it could not start), the
// measured voltage of that row and stage, and the seven state components.
// A last line
//   objective,<value>
// gives the objective at the point, exactly as the estimation computes it.
// Reals are written with 17 significant digits ("%.17g"), so that they read
// back as the same doubles.
#pragma once

#include <cstdio>

#include "cell/stage_drivers.h"
#include "estimation/run_inputs.h"

namespace vrfb::estimation {

// The state the table shows on row i (1 .. trace.reached) of a stage, from
// its output table [7 x N]: the table's column, except on the row of a
// stage that failed where it started (at time 0, on its first integrator
// call), which shows the state the stage started from.
const double* shownState(const cell::StageTrace& trace, const double* table, int i);

// Simulates at the starting point of the run and writes the table to out.
// The simulation's own console lines (integrator reports, failure codes) are
// collected and written to standard error before the table, so that out
// carries nothing but the table when it is standard output.
void writeSimulationTable(const RunDescription& run, std::FILE* out);

}  // namespace vrfb::estimation
