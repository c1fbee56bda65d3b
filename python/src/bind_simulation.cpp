/*
 * Resolves a Python caller's arguments to one point x, simulates there and hands the outcome back
 * as Python values. simulate gets the point from pointOf, runs simulateAt with the interpreter
 * lock released, then has stageOf copy the rows of both stages into read-only arrays. Work on
 * Python objects stays outside the released section: arguments are converted before it and results
 * are built after it. bindSimulation registers the two result types along with the function,
 * because py::cast on a Stage needs its class registered.
 */
#include <cmath>
#include <string>
#include <vector>

#include "bindings.h"
#include "cell/cell_model.h"
#include "conversions.h"
#include "io/value_checks.h"
#include "simulation.h"

namespace vrfb::python {

namespace {

using estimation::kParameters;

// Passed as the `what` of vectorArgument, so it ends up in the wrong-length message: four values
// give "x has 4 values; it needs 5 (x1 .. x5 for ...)".
constexpr const char* kPoint = "x1 .. x5 for V2+, V3+, V4+, V5+, protons";
constexpr const char* kCoefficients = "D of V2+, V3+, V4+, V5+, protons";

// A stage's rows as Python sees them.
struct Stage {
  int stage;
  int rowsReached;
  int code;
  std::string ending;
  // These are Python references, so copying or destroying a Stage needs the interpreter lock.
  py::object time, measured, state, voltage;
};

struct SimulationResult {
  py::object x, D;
  double objective;
  py::tuple stages;
  std::string messages;
};

// Copies the rows into new arrays, so the result does not depend on the lifetime of the StageRows.
// The state array takes its row count from the size of s.state, the voltage array from s.reached.
Stage stageOf(const StageRows& s) {
  std::vector<double> voltage;
  for (int i = 0; i < s.reached; ++i) {
    // The states lie row after row with the cell voltage last; with seven components per row, row
    // 2 has its voltage at index 7 * 2 + 6 = 20. With no rows reached the loop adds nothing and
    // voltage is an empty array.
    voltage.push_back(
        s.state[static_cast<std::size_t>(cell::kStateSize * i + cell::kStateSize - 1)]);
  }
  return Stage{s.stage,
               s.reached,
               s.code,
               s.ending,
               readOnlyArray(s.time),
               readOnlyArray(s.measured),
               readOnlyArray(s.state, cell::kStateSize),
               readOnlyArray(voltage)};
}

// The point asked for: x, or x = -ln D, or the experiment's guess.
std::vector<double> pointOf(const Experiment& e, const py::object& x, const py::object& D) {
  if (!x.is_none() && !D.is_none()) throw py::value_error("give x or D, not both");
  if (!x.is_none()) {
    std::vector<double> point = vectorArgument(x, "x", kParameters, kPoint);
    requireFinite(point, "x", "each x must be a finite number");
    return point;
  }
  if (!D.is_none()) {
    std::vector<double> point = vectorArgument(D, "D", kParameters, kCoefficients);
    for (std::size_t k = 0; k < point.size(); ++k) {
      // The negated comparison also catches NaN, which fails any ordering test; isfinite then
      // catches infinity. Zero has to be refused as well, since its logarithm is not finite.
      if (!(point[k] > 0) || !std::isfinite(point[k])) {
        throw py::value_error("D[" + std::to_string(k) + "] is " + io::shortestText(point[k]) +
                              "; each coefficient must be a positive finite number");
      }
      // The point is overwritten in place from D to x: D = 1e-6 becomes x = 13.8155.
      point[k] = -std::log(point[k]);
    }
    return point;
  }
  if (!e.hasGuess()) throw py::value_error("the experiment has no starting point; give x or D");
  // A bare pointer into the description's inputs; the values are copied out on return, so the
  // point can be changed without touching the experiment.
  const double* guess = e.description().inputs.X;
  return std::vector<double>(guess, guess + kParameters);
}

SimulationResult simulate(const Experiment& e, const py::object& x, const py::object& D) {
  const std::vector<double> point = pointOf(e, x, D);
  // Declared outside the block so that it outlives the lock's release; what is built from it needs
  // the lock again.
  Simulation s;
  {
    // Other Python threads can run during the simulation. The destructor takes the lock back at
    // the end of the block, also when simulateAt throws.
    const py::gil_scoped_release released;
    s = simulateAt(e, point);
  }
  // D is recomputed from x even when the caller gave D, so it is consistent with the point used
  // but may differ from the argument in its last bits.
  std::vector<double> d;
  for (double v : point) d.push_back(std::exp(-v));
  return SimulationResult{
      readOnlyArray(point), readOnlyArray(d), s.objective,
      py::make_tuple(py::cast(stageOf(s.stages[0])), py::cast(stageOf(s.stages[1]))), s.messages};
}

constexpr const char* kSimulateDoc = R"doc(simulate(experiment, x=None, D=None) -> Simulation

One two-stage simulation of the cell at a point: x (x = -ln D), or D, or
neither (the experiment's guess, as read: not moved into the bounds). The
numbers are those the program's --simulate prints, bit for bit: for each
stage the rows it reached with their time, measured voltage and the seven
state components, and the objective as the estimation computes it there.
ValueError when both x and D are given, when one has not five values, or
when a value is not finite (a D not positive).)doc";

}  // namespace

void bindSimulation(py::module_& m) {
  py::class_<Stage>(m, "Stage",
                    "The rows one stage of a simulation reached, as --simulate shows them.")
      .def_readonly("stage", &Stage::stage, "1 (the charge) or 2 (the discharge).")
      .def_readonly("rows_reached", &Stage::rowsReached,
                    "The output rows the stage reached (its last one: at the cut-off, or where a "
                    "failed integrator call stopped).")
      .def_readonly("code", &Stage::code,
                    "The result code of the stage's last integrator call (0: it made none; "
                    "negative: it failed).")
      .def_readonly("ending", &Stage::ending,
                    "How the stage ended: \"last-output-time\", \"cut-off\", \"failed\" or "
                    "\"no-call\".")
      .def_readonly("time", &Stage::time,
                    "(rows_reached,): the time the integrator returned at each row (the stage's "
                    "own clock).")
      .def_readonly("measured", &Stage::measured,
                    "(rows_reached,): the measured voltage of each row.")
      .def_readonly("state", &Stage::state,
                    "(rows_reached, 7): V2+, V3+, V4+, V5+, protons on the positive and on the "
                    "negative side, and the cell voltage.")
      .def_readonly("voltage", &Stage::voltage,
                    "(rows_reached,): the simulated cell voltage (state[:, 6]).")
      .def("__repr__", [](const Stage& s) {
        return "<vrfbfit.Stage " + std::to_string(s.stage) + ": " + std::to_string(s.rowsReached) +
               " rows, " + s.ending + ", code " + std::to_string(s.code) + ">";
      });
  py::class_<SimulationResult>(m, "Simulation", "One two-stage simulation (see simulate).")
      .def_readonly("x", &SimulationResult::x, "(5,): the point, x = -ln D.")
      .def_readonly("D", &SimulationResult::D, "(5,): the coefficients, D = exp(-x).")
      .def_readonly("objective", &SimulationResult::objective,
                    "The objective there, as the estimation computes it (1.0e13 where the "
                    "simulation fails).")
      .def_readonly("stages", &SimulationResult::stages,
                    "The two stages (Stage), charge then discharge.")
      .def_readonly("messages", &SimulationResult::messages,
                    "What the simulation printed (failed integrations' codes, the integrator's "
                    "reports); the program writes it to standard error.")
      .def("__repr__", [](const SimulationResult& s) {
        // Python's repr of a float is the shortest text that reads back as the same double,
        // whereas std::to_string would cut the objective to six decimals.
        return "<vrfbfit.Simulation objective " +
               py::repr(py::float_(s.objective)).cast<std::string>() + ">";
      });
  // The None defaults are what pointOf tests for, so simulate(experiment) alone takes the
  // experiment's guess.
  m.def("simulate", &simulate, py::arg("experiment"), py::arg("x") = py::none(),
        py::arg("D") = py::none(), kSimulateDoc);
}

}  // namespace vrfb::python
