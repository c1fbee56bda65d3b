// The Python names of the module, one concept per file: the experiment
// (bind_experiment.cpp), the simulation (bind_simulation.cpp) and the fit
// (bind_fit.cpp), each with its docstrings.
#pragma once

#include <pybind11/pybind11.h>

namespace vrfb::python {

namespace py = pybind11;

void bindExperiment(py::module_& m);
void bindSimulation(py::module_& m);
void bindFit(py::module_& m);

}  // namespace vrfb::python
