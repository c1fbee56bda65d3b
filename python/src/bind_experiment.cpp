/*
 * Exposes Experiment to Python with a constructor from values, one from a folder, and read-only
 * properties. fromValues converts the Python arguments into an ExperimentValues and leaves the
 * making of the object to Experiment::fromValues. The getters read from the run description the
 * Experiment holds, with None for bounds, guess or folder when there is none. The real-valued
 * conditions are registered from a table of member pointers, the other properties one by one in
 * bindExperiment.
 */
#include <pybind11/stl.h>

#include <cmath>
#include <string>

#include "bindings.h"
#include "common/onebased.h"
#include "conversions.h"
#include "experiment.h"

namespace vrfb::python {

namespace {

using estimation::kParameters;

constexpr const char* kVoltages = "one per row of the measured table";
constexpr const char* kPoint = "x1 .. x5 for V2+, V3+, V4+, V5+, protons";
constexpr const char* kBounds = "the lower and upper bound of x1 .. x5";

// The parameters are matched by position to the py::arg list in bindExperiment. Seven neighbouring
// ones are plain doubles, so the compiler would not notice a swap; a change of order here must be
// made there too.
Experiment fromValues(const py::object& voltage1, const py::object& voltage2, double current,
                      double interval1, double interval2, double pNeg, double pPos,
                      double resistance, double e0, const py::object& nout, double rtol,
                      double atol, const py::object& bounds, const py::object& guess) {
  ExperimentValues v;
  // The length -1 asks for no particular count, unlike guess below, which passes kParameters; the
  // number of rows comes from the array itself.
  v.voltage1 = vectorArgument(voltage1, "voltage1", -1, kVoltages);
  v.voltage2 = vectorArgument(voltage2, "voltage2", -1, kVoltages);
  v.current = current;
  v.interval1 = interval1;
  v.interval2 = interval2;
  // NOUT is read as the file's whole number; a Python int of any size is
  // written as it is and refused by the reader when it is out of range.
  if (nout.is_none()) {
    // Without nout the length of voltage1 is taken, so 40 voltages give the text "40".
    v.nout = std::to_string(v.voltage1.size());
  } else if (py::isinstance<py::int_>(nout) && !py::isinstance<py::bool_>(nout)) {
    // A Python bool is also an int, so the test above excludes it: nout=True is refused and not
    // read as 1. The int is passed on as its own decimal text and through no C++ integer type, so
    // a huge value cannot overflow on the way.
    v.nout = py::str(nout).cast<std::string>();
  } else {
    // The message names the Python type, so nout=40.0 is refused with "found float" even though
    // its value is whole.
    throw py::type_error("nout must be a whole number (int), found " +
                         py::str(py::type::of(nout).attr("__name__")).cast<std::string>());
  }
  v.pNeg = pNeg;
  v.pPos = pPos;
  v.resistance = resistance;
  v.e0 = e0;
  v.rtol = rtol;
  v.atol = atol;
  if (!bounds.is_none()) v.bounds = tableArgument(bounds, "bounds", kParameters, 2, kBounds);
  if (!guess.is_none()) v.guess = vectorArgument(guess, "guess", kParameters, kPoint);
  return Experiment::fromValues(v);
}

// The stage is 1 or 2 and picks one of the two voltages that each measured row holds.
py::object voltages(const Experiment& e, int stage) {
  const estimation::RunInputs& in = e.description().inputs;
  // Mat1 counts from one, so the rows run from 1 to N inclusive; the 2 is the number of stages.
  Mat1<const double> m(in.measured, 2);
  std::vector<double> v;
  for (int i = 1; i <= in.N; ++i) v.push_back(m(stage, i));
  return readOnlyArray(v);
}

py::object bounds(const Experiment& e) {
  if (!e.hasBounds()) return py::none();
  const estimation::RunInputs& in = e.description().inputs;
  std::vector<double> b;
  // Lower and upper bounds alternate (low1, up1, low2, up2 and so on), so the ten values cut into
  // rows of two give the (5, 2) shape that the constructor's bounds argument takes.
  for (int k = 0; k < kParameters; ++k) {
    b.push_back(in.XLOW[k]);
    b.push_back(in.XUPP[k]);
  }
  return readOnlyArray(b, 2);
}

py::object guess(const Experiment& e) {
  // The array X cannot itself tell whether a guess was given, so hasGuess is asked first.
  if (!e.hasGuess()) return py::none();
  return readOnlyArray(e.description().inputs.X, kParameters);
}

py::dict files(const Experiment& e) {
  py::dict d;
  // The contents go out as bytes and not as str, so no decoding comes between the stored file and
  // the caller.
  for (const io::FileBytes& f : e.files()) d[py::str(f.path)] = py::bytes(f.bytes);
  return d;
}

std::string repr(const Experiment& e) {
  // An empty folder marks an experiment made from values. Otherwise Python's own repr quotes the
  // folder, so a name with quotes or backslashes still gives an expression that can be typed back.
  if (!e.folder().empty()) {
    return "Experiment.from_folder(" + py::repr(py::str(e.folder())).cast<std::string>() + ")";
  }
  const cell::ExperimentalConditions& c = e.description().simulation.conditions;
  // For 40 rows at 0.5 A, nout left out and no guess, this gives <vrfbfit.Experiment of 40 rows,
  // current 0.5, nout 40, no guess>. The current goes through Python's float repr because
  // std::to_string would print 0.500000.
  return "<vrfbfit.Experiment of " + std::to_string(e.description().inputs.N) + " rows, current " +
         py::repr(py::float_(c.current)).cast<std::string>() + ", nout " + std::to_string(c.NOUT) +
         (e.hasBounds() ? "" : ", no bounds") + (e.hasGuess() ? "" : ", no guess") + ">";
}

// The conditions that are reals, by their argument's name.
struct Condition {
  const char* name;
  // A pointer to member lets one getter body serve every row of the table.
  double cell::ExperimentalConditions::*member;
  const char* doc;
};
// The names repeat the constructor's keywords, so that each value reads back under the name it was
// given by. Only double members fit this table; NOUT and the tolerances have properties of their
// own in bindExperiment.
constexpr Condition kConditions[] = {
    {"current", &cell::ExperimentalConditions::current, "The cell current I (A)."},
    {"interval1", &cell::ExperimentalConditions::DTOUT1, "The output interval of stage one."},
    {"interval2", &cell::ExperimentalConditions::DTOUT2, "The output interval of stage two."},
    {"p_neg", &cell::ExperimentalConditions::pNeg,
     "The rate parameter pNeg of the negative electrode."},
    {"p_pos", &cell::ExperimentalConditions::pPos,
     "The rate parameter pPos of the positive electrode."},
    {"resistance", &cell::ExperimentalConditions::R, "The ohmic resistance R."},
    {"e0", &cell::ExperimentalConditions::E0, "The formal cell potential E0."},
};

// The signature in this text repeats the defaults registered in bindExperiment (nout=None, rtol
// and atol 1e-6) and must be changed together with them.
constexpr const char* kClassDoc = R"doc(One experiment: the inputs of a fit.

The measured voltages of both stages (charge, then discharge) at their
output times, the cell's conditions, the integrator's tolerances, and the
bounds and starting point of a fit. Make one from a working folder of the
program (Experiment.from_folder) or from values:

    Experiment(voltage1, voltage2, *, current, interval1, interval2,
               p_neg, p_pos, resistance, e0, nout=None, rtol=1e-6,
               atol=1e-6, bounds=None, guess=None)

voltage1, voltage2  the measured voltages (V) of stage one and two at output
                    time i, as NumPy arrays or lists of equal length N
                    (3 to 200); 0 where a stage has no measurement
current             the cell current I (A), a positive magnitude
interval1, interval2  the output interval (s) of each stage
p_neg, p_pos        the rate parameters of the negative and the positive
                    electrode (rate constant exp(-p))
resistance, e0      the ohmic resistance R and the formal cell potential E0
nout                NOUT, the output times of each stage (0 to N; default N)
rtol, atol          the integrator's relative and absolute tolerance
bounds              (5, 2): lower and upper bound of each x = -ln D
guess               (5,): the starting point in x

The values get exactly the checks of the program's input files: each is
written as its file's text (the shortest text that reads back as the same
double) and read by the program's own readers, so a fit from values is the
fit of files that hold them. A value refused raises ValueError with the
program's message after the argument's name, for example
"current: the current I is -0.05; it must be a positive finite number
(...)". Every value can be read back as an attribute; the object does not
change.)doc";

}  // namespace

void bindExperiment(py::module_& m) {
  py::class_<Experiment> experiment(m, "Experiment", kClassDoc);
  for (const Condition& c : kConditions) {
    // The member pointer is copied into the getter, which is called long after this loop has
    // ended.
    const auto member = c.member;
    experiment.def_property_readonly(
        c.name,
        [member](const Experiment& e) { return e.description().simulation.conditions.*member; },
        c.doc);
  }
  // Everything after the two voltage arrays is keyword-only, so a call cannot mix up the many
  // plain numbers by position. The arguments that may be None are taken as py::object in
  // fromValues, which tests them itself.
  experiment
      .def(py::init(&fromValues), py::arg("voltage1"), py::arg("voltage2"), py::kw_only(),
           py::arg("current"), py::arg("interval1"), py::arg("interval2"), py::arg("p_neg"),
           py::arg("p_pos"), py::arg("resistance"), py::arg("e0"), py::arg("nout") = py::none(),
           py::arg("rtol") = 1.0e-6, py::arg("atol") = 1.0e-6, py::arg("bounds") = py::none(),
           py::arg("guess") = py::none(),
           "An experiment from values (see the class's help for the arguments).")
      .def_static("from_folder", &Experiment::fromFolder, py::arg("path"),
                  R"doc(The experiment of a working folder of the program.

Reads its five input files ("Voltage data.txt", "bounds.txt", "guess.txt",
"daeinput.txt", "Experimental conditions.txt") with the program's own
reader and checks; bounds and guess come along. ValueError with the
program's message when a file is missing or refused, the file named with
the folder as given: '"data/guess.txt", line 2: the starting value of x2 is
nan; each starting value must be a finite number'.)doc")
      .def_property_readonly(
          "folder",
          [](const Experiment& e) -> py::object {
            if (e.folder().empty()) return py::none();
            return py::str(e.folder());
          },
          "The folder it was read from (None: made from values).")
      .def_property_readonly(
          "rows", [](const Experiment& e) { return e.description().inputs.N; },
          "N, the rows of the measured table.")
      .def_property_readonly(
          "voltage1", [](const Experiment& e) { return voltages(e, 1); },
          "The measured voltages of stage one (charge), (N,).")
      .def_property_readonly(
          "voltage2", [](const Experiment& e) { return voltages(e, 2); },
          "The measured voltages of stage two (discharge), (N,).")
      .def_property_readonly(
          "nout", [](const Experiment& e) { return e.description().simulation.conditions.NOUT; },
          "NOUT, the output times of each stage.")
      .def_property_readonly(
          "rtol", [](const Experiment& e) { return e.description().simulation.settings.RTOLD; },
          "The integrator's relative tolerance.")
      .def_property_readonly(
          "atol", [](const Experiment& e) { return e.description().simulation.settings.ATOLD; },
          "The integrator's absolute tolerance.")
      .def_property_readonly(
          "bounds", &bounds,
          "(5, 2): the lower and upper bound of each x = -ln D (None: not given).")
      .def_property_readonly("guess", &guess, "(5,): the starting point in x (None: not given).")
      .def_property_readonly(
          "files", &files,
          R"doc(The five input files as bytes, by name: as read from the folder, or as
made from the values (bounds.txt and guess.txt only when given). Written
into a folder, they are a working folder of the program.)doc")
      .def("__repr__", &repr);
}

}  // namespace vrfb::python
