// One two-stage simulation of an experiment at a point: what the program's
// --simulate prints, as numbers (estimation/simulation_table.h).
#pragma once

#include <string>
#include <vector>

#include "experiment.h"

namespace vrfb::python {

// The rows one stage reached, as the table shows them.
struct StageRows {
  int stage = 0;                 // 1 (charge) or 2 (discharge)
  int reached = 0;               // rows reached
  int code = 0;                  // result code of the stage's last integrator call
  std::string ending;            // "last-output-time", "cut-off", "failed", "no-call"
  std::vector<double> time;      // [reached]
  std::vector<double> measured;  // [reached]
  std::vector<double> state;     // [reached x 7], row after row
};

struct Simulation {
  std::vector<double> x;  // [5] the point
  double objective = 0;   // as the estimation computes it
  StageRows stages[2];
  std::string messages;  // what the simulation printed (failure codes, reports)
};

// Simulates at x [5], exactly as --simulate does at the starting point.
// Runs without Python (the caller may release the GIL).
Simulation simulateAt(const Experiment& experiment, const std::vector<double>& x);

}  // namespace vrfb::python
