// Values between Python and the module's C++ side: sequences of numbers in
// (NumPy arrays or lists, checked for their shape), read-only NumPy arrays
// out, and JSON documents (the report) as Python's own dicts and lists.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vrfb::python {

namespace py = pybind11;

// The values of `value`, any sequence of numbers NumPy takes as an array of
// doubles, in order. TypeError when it is not one; ValueError naming `name`
// when it is not one-dimensional or, with length >= 0, has not `length`
// values (`what` says what they are: "x1 .. x5").
std::vector<double> vectorArgument(const py::handle& value, const std::string& name,
                                   int length = -1, const std::string& what = {});

// A (rows, columns) table of doubles, its rows one after another.
std::vector<double> tableArgument(const py::handle& value, const std::string& name, int rows,
                                  int columns, const std::string& what);

// ValueError "<name>[i] is <v>; <rule>" for the first value that is not finite.
void requireFinite(const std::vector<double>& values, const std::string& name,
                   const std::string& rule);

// A new read-only NumPy array of the n values at v, or with `columns` > 0
// of n / columns rows (the values row after row).
py::array_t<double> readOnlyArray(const double* v, std::size_t n, std::size_t columns = 0);
inline py::array_t<double> readOnlyArray(const std::vector<double>& v, std::size_t columns = 0) {
  return readOnlyArray(v.data(), v.size(), columns);
}

// The document as Python values: dicts (in the document's order), lists,
// str, int, float, bool and None.
py::object toPython(const nlohmann::ordered_json& j);

}  // namespace vrfb::python
