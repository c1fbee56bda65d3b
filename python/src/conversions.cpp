/*
 * Copies numbers between NumPy arrays and std::vector<double>, and rebuilds a JSON tree from
 * Python's own types. Arguments are first converted by asArray, then checked for shape and copied
 * out in row order, so callers keep no tie to the Python object. Results go the other way into a
 * new array that is locked after filling. Whatever touches a Python object here needs the
 * interpreter lock.
 */
#include "conversions.h"

#include <cmath>

#include "io/value_checks.h"

namespace vrfb::python {

namespace {

using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

Array asArray(const py::handle& value, const std::string& name) {
  // ensure clears NumPy's own error and returns an empty handle on failure, which lets the message
  // below name the argument. Lists and integer arrays are converted to doubles.
  Array a = Array::ensure(value);
  if (!a) {
    throw py::type_error(name + " must be a sequence of numbers (a NumPy array or a list), found " +
                         py::str(py::type::of(value).attr("__name__")).cast<std::string>());
  }
  return a;
}

// Follows Python's way of writing tuples: (5,) for one dimension, (5, 2) for two, () for a scalar.
std::string shapeText(const Array& a) {
  std::string s = "(";
  for (py::ssize_t d = 0; d < a.ndim(); ++d) {
    s += (d > 0 ? ", " : "") + std::to_string(a.shape(d));
  }
  return s + (a.ndim() == 1 ? ",)" : ")");
}

}  // namespace

std::vector<double> vectorArgument(const py::handle& value, const std::string& name, int length,
                                   const std::string& what) {
  const Array a = asArray(value, name);
  if (a.ndim() != 1) {
    throw py::value_error(name + " must be one-dimensional, found an array of shape " +
                          shapeText(a));
  }
  if (length >= 0 && a.shape(0) != length) {
    throw py::value_error(name + " has " + std::to_string(a.shape(0)) + " values; it needs " +
                          std::to_string(length) + (what.empty() ? "" : " (" + what + ")"));
  }
  // The c_style flag makes the data contiguous, so a plain pointer range is right even for a
  // strided slice such as a[::2], which NumPy copies first.
  return std::vector<double>(a.data(), a.data() + a.size());
}

std::vector<double> tableArgument(const py::handle& value, const std::string& name, int rows,
                                  int columns, const std::string& what) {
  const Array a = asArray(value, name);
  // The dimension count is tested first because shape(1) throws on an array with fewer than two
  // dimensions.
  if (a.ndim() != 2 || a.shape(0) != rows || a.shape(1) != columns) {
    throw py::value_error(name + " must have shape (" + std::to_string(rows) + ", " +
                          std::to_string(columns) + ") (" + what + "), found shape " +
                          shapeText(a));
  }
  return std::vector<double>(a.data(), a.data() + a.size());
}

void requireFinite(const std::vector<double>& values, const std::string& name,
                   const std::string& rule) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!std::isfinite(values[i])) {
      throw py::value_error(name + "[" + std::to_string(i) + "] is " + io::shortestText(values[i]) +
                            "; " + rule);
    }
  }
}

py::array_t<double> readOnlyArray(const double* v, std::size_t n, std::size_t columns) {
  // n must be a multiple of columns: the division drops a remainder, while the loop below writes
  // all n values. 14 values in 7 columns give shape (2, 7).
  py::array_t<double> a = columns > 0 ? py::array_t<double>({static_cast<py::ssize_t>(n / columns),
                                                             static_cast<py::ssize_t>(columns)})
                                      : py::array_t<double>(static_cast<py::ssize_t>(n));
  double* out = a.mutable_data();
  for (std::size_t i = 0; i < n; ++i) out[i] = v[i];
  // Cleared after filling, since mutable_data refuses an array that is not writeable.
  a.attr("flags").attr("writeable") = false;
  return a;
}

py::object toPython(const nlohmann::ordered_json& j) {
  using Type = nlohmann::ordered_json::value_t;
  switch (j.type()) {
    case Type::null:
      return py::none();
    case Type::boolean:
      return py::bool_(j.get<bool>());
    case Type::number_integer:
      return py::int_(j.get<long long>());
    // Kept apart from the signed case so that values above the long long range do not turn
    // negative.
    case Type::number_unsigned:
      return py::int_(j.get<unsigned long long>());
    case Type::number_float:
      return py::float_(j.get<double>());
    case Type::string: {
      // Bytes that are not valid UTF-8 become replacement characters instead of raising, and
      // reinterpret_steal takes over the new reference without counting it twice.
      const std::string& s = j.get_ref<const std::string&>();
      // The report's texts are UTF-8 (what came from Python always is).
      return py::reinterpret_steal<py::object>(
          PyUnicode_DecodeUTF8(s.data(), static_cast<py::ssize_t>(s.size()), "replace"));
    }
    case Type::array: {
      py::list list;
      for (const auto& item : j) list.append(toPython(item));
      return list;
    }
    case Type::object: {
      py::dict dict;
      // Insertion order is kept by both the ordered JSON object and Python's dict, so the keys
      // come out in document order.
      for (const auto& [key, item] : j.items()) dict[py::str(key)] = toPython(item);
      return dict;
    }
    default:
      return py::none();  // binary and discarded values: not in a report
  }
}

}  // namespace vrfb::python
