// The Python module vrfbfit: the program's simulation and fits on arrays,
// with the same numerics to the last bit (README.md, "From Python").
#include <pybind11/pybind11.h>

#include "bindings.h"

namespace py = pybind11;

// Python runs this body once, on the first import of vrfbfit; an exception thrown in it makes that
// import fail. The macro's name must equal the extension file's module name, since Python looks
// for the matching PyInit_ function.
PYBIND11_MODULE(vrfbfit, m) {
  m.doc() = R"doc(Membrane diffusion coefficients of a vanadium redox flow cell.

vrfbfit fits a simulation of the cell (seven differential-algebraic
equations, in two stages: a charge, then a discharge) to measured voltages,
and estimates the diffusion coefficients D of V2+, V3+, V4+, V5+ and
protons with their uncertainty. This module runs the program's own
numerics; its results are the program's to the last bit.

    import vrfbfit
    e = vrfbfit.Experiment.from_folder("examples/basic")
    r = vrfbfit.fit(e)              # least squares, with the uncertainty
    print(r.D, r.intervals_profile)
    s = vrfbfit.simulate(e, x=r.x)  # the simulated voltages at the result

Experiment  one data set: measured voltages, conditions, tolerances,
            bounds and starting point (from a folder or from values)
simulate    one two-stage simulation (the program's --simulate)
fit         the estimation and its uncertainty (--method, --uncertainty,
            --multistart); FitResult, its result
Notice      the category of the warnings that carry the program's notices

The coefficients are fitted as x = -ln D, always in the order V2+, V3+,
V4+, V5+, protons. Input the program refuses raises ValueError with the
program's one-line message (without its "vrfbfit: "), a computation that
cannot go on RuntimeError, a report that cannot be written OSError.
Nothing is printed unless fit(..., verbose=True) is asked for.)doc";
  m.attr("__version__") = VRFB_VERSION;

  // The call returns a new reference, so steal takes it over without adding a count that nobody
  // would release. The dotted name sets the class's __module__ to vrfbfit, and the UserWarning
  // base makes it usable as a category of the warnings module.
  const py::object notice = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
      "vrfbfit.Notice",
      "A notice of the program (its \"vrfbfit: note:\" lines): a start moved onto its\n"
      "bounds, a result that is not a converged optimum, a method that made no fit.\n"
      "The run goes on; filter them with warnings.filterwarnings(..., category=vrfbfit.Notice).",
      PyExc_UserWarning, nullptr));
  // A null result means Python already has its error set; error_already_set picks that up and
  // carries it on, so the test comes before the object is used.
  if (!notice) throw py::error_already_set();
  m.attr("Notice") = notice;

  // The experiment binder goes first: pybind11 writes a function's signature when it is defined,
  // and an argument type not yet registered would appear in it under its C++ name.
  vrfb::python::bindExperiment(m);
  vrfb::python::bindSimulation(m);
  vrfb::python::bindFit(m);
}
