/*
 * Binds the fit function and its result class to Python. A call to fit resolves the experiments,
 * gives them all the start and bounds of the first, turns the keyword arguments into analysis
 * options, and hands everything to runFit, which returns a FitOutcome. Most properties of that
 * outcome are read from its JSON report: a part that is null becomes None, while a single number
 * that is missing becomes NaN. The two write methods instead use the stored result, and turn a
 * failed write into OSError.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "analysis/report_folder.h"
#include "analysis/report_writer.h"
#include "bindings.h"
#include "conversions.h"
#include "estimation/report.h"
#include "experiment.h"
#include "fit_run.h"
#include "io/atomic_file.h"
#include "io/free_format.h"
#include "parallel/worker_pool.h"
#include "program/command_line.h"

namespace vrfb::python {

namespace {

using estimation::kParameters;
using Json = nlohmann::ordered_json;

constexpr const char* kPoint = "x1 .. x5 for V2+, V3+, V4+, V5+, protons";
constexpr const char* kBounds = "the lower and upper bound of x1 .. x5";

// The experiments of `experiments`: an Experiment, or a list of 1 to
// estimation::kMaxExperiments of them.
std::vector<const Experiment*> experimentsOf(const py::handle& experiments) {
  // The pointers borrow the C++ objects inside the Python ones and own nothing, so they hold only
  // while the caller's experiments live; fit uses them only before it starts the run.
  if (py::isinstance<Experiment>(experiments)) return {&experiments.cast<const Experiment&>()};
  if (!py::isinstance<py::list>(experiments) && !py::isinstance<py::tuple>(experiments)) {
    throw py::type_error("experiments must be an Experiment or a list of Experiments");
  }
  // The type test above admits lists and tuples only, so the borrowed sequence has a length and
  // can be walked without using up an iterator.
  const py::sequence list = py::reinterpret_borrow<py::sequence>(experiments);
  if (list.size() == 0) throw py::value_error("experiments is empty; give an Experiment");
  if (list.size() > static_cast<std::size_t>(estimation::kMaxExperiments)) {
    throw py::value_error("experiments takes 1 to " + std::to_string(estimation::kMaxExperiments) +
                          " experiments, found " + std::to_string(list.size()));
  }
  std::vector<const Experiment*> all;
  for (const py::handle item : list) {
    // Each item is tested before the cast, so a wrong one raises the same TypeError as a wrong
    // argument and not pybind11's cast error.
    if (!py::isinstance<Experiment>(item)) {
      throw py::type_error("experiments must be an Experiment or a list of Experiments");
    }
    all.push_back(&item.cast<const Experiment&>());
  }
  return all;
}

// The name an experiment of a joint fit is shown by: its folder as given,
// or "experiment <n>" for one made from values.
std::string experimentName(const Experiment& e, std::size_t n) {
  // The index n counts from zero and the name from one: the first experiment made from values is
  // "experiment 1". The number is the position in the whole list, so one that follows a folder
  // experiment is "experiment 2".
  return e.folder().empty() ? "experiment " + std::to_string(n + 1) : e.folder();
}

// A whole number from `low` to `high`, or ValueError saying so.
int wholeNumber(const py::object& value, const std::string& what, int low, int high) {
  // Python's bool is a subclass of int and would pass the first test alone; with the second,
  // threads=True is a TypeError and not one thread.
  if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value)) {
    throw py::type_error(what + " must be a whole number (int), found " +
                         py::str(py::type::of(value).attr("__name__")).cast<std::string>());
  }
  int overflow = 0;
  // For an int beyond long long, such as 10**30, this call sets overflow and raises nothing, so
  // the value gets the same range message as any other that is too large.
  const long long n = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (overflow != 0 || n < low || n > high) {
    throw py::value_error(what + " takes a whole number from " + std::to_string(low) + " to " +
                          std::to_string(high) + ", found " + py::str(value).cast<std::string>());
  }
  // The range test has passed and both limits are ints, so the narrowing loses nothing.
  return static_cast<int>(n);
}

// Checks the keyword arguments that need no experiment and translates them twice: into the option
// fields that steer the run, and into the equivalent command-line arguments. A new option needs
// both. The check of noise weighting against the number of experiments is left to fit, which knows
// that number.
analysis::AnalysisOptions fitOptions(const std::string& method, bool uncertainty,
                                     const py::object& multistart, const py::object& threads,
                                     const std::string& weighting, const std::string& jacobian) {
  analysis::AnalysisOptions o;
  o.version = VRFB_VERSION;
  // Only the choice that differs from the initial AnalysisOptions is assigned; the other known
  // word, "sqp", passes through and leaves the field as it is. Weighting and jacobian below follow
  // the same pattern.
  if (method == "least-squares") {
    o.method = analysis::Method::LeastSquares;
  } else if (method != "sqp") {
    throw py::value_error("method takes \"least-squares\" or \"sqp\", found " + io::quoted(method));
  }
  if (weighting == "noise") {
    o.weighting = analysis::Weighting::Noise;
  } else if (weighting != "equal") {
    throw py::value_error("weighting takes \"equal\" or \"noise\", found " + io::quoted(weighting));
  }
  o.uncertainty = uncertainty;
  o.multistart = wholeNumber(multistart, "multistart", 0, program::kMaxStarts);
  if (jacobian == "differences") {
    o.jacobian = analysis::JacobianChoice::Differences;
  } else if (jacobian != "sensitivities") {
    throw py::value_error("jacobian takes \"sensitivities\" or \"differences\", found " +
                          io::quoted(jacobian));
  }
  // This test must come after method, uncertainty and multistart are set, because formsJacobian
  // judges the options as they then stand. For example, method="sqp" with uncertainty=False,
  // multistart=0 and jacobian="differences" is refused, as there is no Jacobian to choose.
  if (o.jacobian == analysis::JacobianChoice::Differences && !o.formsJacobian()) {
    throw py::value_error("jacobian=\"differences\" chooses the Jacobian of the least-squares fit "
                          "and the uncertainty, and needs method=\"least-squares\", uncertainty "
                          "or multistart");
  }
  // With threads=None the hardware count is used but, further down, not recorded among the
  // arguments, so the recorded command line does not tie the fit to this machine's number.
  o.threads = threads.is_none()
                  ? parallel::WorkerPool::hardwareThreads()
                  : wholeNumber(threads, "threads", 1, parallel::WorkerPool::kMaxThreads);
  // The program's command line that makes this fit, for the report.
  if (o.method == analysis::Method::LeastSquares) {
    o.arguments = {"--method", "least-squares"};
  } else if (o.uncertainty) {
    o.arguments = {"--uncertainty"};
  }
  if (o.multistart > 0)
    o.arguments.insert(o.arguments.end(), {"--multistart", std::to_string(o.multistart)});
  if (o.jacobian == analysis::JacobianChoice::Differences)
    o.arguments.insert(o.arguments.end(), {"--jacobian", "differences"});
  if (!threads.is_none())
    o.arguments.insert(o.arguments.end(), {"--threads", std::to_string(o.threads)});
  if (o.weighting == analysis::Weighting::Noise)
    o.arguments.insert(o.arguments.end(), {"--weighting", "noise"});
  // For method="sqp", uncertainty=True, multistart=10 and threads=4 the arguments are
  // --uncertainty --multistart 10 --threads 4; an option left at its default adds nothing.
  return o;
}

// multistart and threads arrive as Python objects so that wholeNumber can check them and word the
// error; with int parameters pybind11 would refuse a bad value with its own message about the
// signature.
std::shared_ptr<FitOutcome> fit(const py::object& experiments, const py::object& bounds,
                                const py::object& guess, const std::string& method,
                                bool uncertainty, const py::object& multistart,
                                const py::object& threads, bool verbose,
                                const std::string& weighting, const std::string& jacobian) {
  const std::vector<const Experiment*> all = experimentsOf(experiments);
  // These vectors hold the overriding bounds and guess; withStart gets their addresses, or a null
  // pointer for an argument that was not given, and then the first experiment's own values apply.
  std::vector<double> b, g;
  if (!bounds.is_none()) b = tableArgument(bounds, "bounds", kParameters, 2, kBounds);
  if (!guess.is_none()) g = vectorArgument(guess, "guess", kParameters, kPoint);
  std::vector<std::shared_ptr<estimation::RunDescription>> descriptions = {
      all.front()->withStart(bounds.is_none() ? nullptr : &b, guess.is_none() ? nullptr : &g)};
  for (std::size_t e = 1; e < all.size(); ++e) {
    // The later experiments take their start from the first description, after any override, so a
    // joint fit has one set of bounds and one starting point. Bounds or a guess that a later
    // experiment brought along do not count.
    descriptions.push_back(all[e]->withStartOf(*descriptions.front()));
  }
  analysis::AnalysisOptions options = fitOptions(method, uncertainty, multistart, threads, weighting, jacobian);
  if (options.weighting == analysis::Weighting::Noise && all.size() < 2) {
    throw py::value_error("weighting=\"noise\" weighs the experiments of a joint fit and needs "
                          "two or more experiments");
  }
  std::vector<std::string> folders;
  // A list of one skips this block and so takes the same path as a lone Experiment: folders stays
  // empty and no --experiment argument is recorded.
  if (all.size() > 1) {
    options.experimentLines = true;
    for (std::size_t e = 0; e < all.size(); ++e) {
      folders.push_back(experimentName(*all[e], e));
      // The name is recorded as the argument, so an experiment made from values appears as
      // "experiment 2" and not as a folder that exists. The order follows the list, and the first
      // entry is the one whose bounds and guess are used.
      options.arguments.insert(options.arguments.end(), {"--experiment", folders.back()});
    }
  }
  // This local keeps the warning class alive: BackgroundOutput stores only a py::handle, which
  // owns no reference, so notice must outlive the call of runFit.
  const py::object notice = py::module_::import("vrfbfit").attr("Notice");
  BackgroundOutput output{verbose, notice, {}};
  // The descriptions are moved into the run and must not be used here afterwards.
  return runFit(std::move(descriptions), folders, options, output);
}

// Reading the report's document.
double numberOf(const Json& j) {
  // A JSON null is not a number, so an undefined value in the report comes out as NaN and the
  // array around it keeps its length.
  return j.is_number() ? j.get<double>() : std::numeric_limits<double>::quiet_NaN();
}

// Collects one field over the coefficients in the report's own order, which is the order of every
// array of the result. A misspelt key raises through at() and does not yield NaN.
py::object coefficients(const FitOutcome& o, const char* key) {
  std::vector<double> v;
  for (const Json& c : o.report.at("coefficients")) v.push_back(numberOf(c.at(key)));
  return readOnlyArray(v);
}

// (5, 2) from a pair per coefficient; None where the part was not computed.
py::object coefficientPairs(const FitOutcome& o, const char* key, const char* computed) {
  // The argument computed names the part of the report that tells whether the pairs exist at all:
  // "correlation" for the linear intervals, "profiles" for the profile ones.
  if (o.report[computed].is_null()) return py::none();
  std::vector<double> v;
  for (const Json& c : o.report.at("coefficients")) {
    const Json& pair = c.at(key);
    // A coefficient without a pair still adds two NaN values, so five coefficients always give ten
    // numbers and the rows stay aligned. In a pair with one open end, such as [1e-12, null], only
    // that end becomes NaN.
    for (int i = 0; i < 2; ++i) v.push_back(pair.is_array() ? numberOf(pair[i]) : NAN);
  }
  return readOnlyArray(v, 2);
}

// Turns a list of numbers, or a list of rows, into an array. Rows are flattened one after the
// other, so the caller must pass their length as columns: the 5 by 5 correlation becomes 25 values
// with 5 columns, while the singular values use the default 0 for a plain vector.
py::object numbers(const Json& list, std::size_t columns = 0) {
  if (list.is_null()) return py::none();
  std::vector<double> v;
  for (const Json& item : list) {
    if (item.is_array()) {
      for (const Json& x : item) v.push_back(numberOf(x));
    } else {
      v.push_back(numberOf(item));
    }
  }
  return readOnlyArray(v, columns);
}

void writeReport(const FitOutcome& o, const std::string& folder) {
  // A refused folder is the caller's mistake and raises ValueError before anything is written;
  // failures from here on concern the file system and raise OSError.
  if (auto m = analysis::refuseReportFolder(folder)) throw py::value_error(*m);
  std::optional<std::string> failed;
  {
    // Other Python threads run while the files are made. Nothing in this block may touch a Python
    // object, which is why an error is carried out as text.
    const py::gil_scoped_release released;
    failed = analysis::probeReportFolder(folder);
    // The writing starts only when the probe found no obstacle, and either step leaves its message
    // in failed.
    if (!failed) failed = analysis::writeReportFolder(folder, o.options, o.result, *o.description);
  }
  if (failed) {
    // The block above has ended and the GIL is held again, as setting a Python error requires. The
    // exception thrown next picks up the error set here.
    PyErr_SetString(PyExc_OSError, failed->c_str());
    throw py::error_already_set();
  }
}

void writeResult(const FitOutcome& o, const std::string& folder) {
  const std::string text = estimation::resultFileText(o.result.objective, o.result.x.data());
  // An empty folder means the current directory: the bare file name is used, since a leading slash
  // would point to the root.
  const std::string path =
      folder.empty() ? estimation::kResultFile : folder + "/" + estimation::kResultFile;
  if (auto m = io::writeFileAtomically(path, text)) {
    PyErr_SetString(PyExc_OSError, m->c_str());
    throw py::error_already_set();
  }
}

// The first line of this text spells out the signature with its defaults by hand; keep it in step
// with the py::arg list in bindFit.
constexpr const char* kFitDoc =
    R"doc(fit(experiments, bounds=None, guess=None, method="least-squares", uncertainty=True, multistart=0, threads=None, verbose=False, weighting="equal", jacobian="sensitivities") -> FitResult

Fits the five coefficients to an experiment, or jointly to several
experiments of one membrane, as the program does in its working folder
with the same options, to the last bit.

experiments  an Experiment, or a list of 1 to 50. With more than one, the
             joint fit (the program's --experiment DIR, repeated): the
             coefficients are shared, the objective is the sum of squares
             over all the experiments' rows over (sum of 2N) - 5, and each
             experiment keeps its own measured voltages, conditions and
             tolerances; the result's experiments list what each
             contributes. A list of one is that experiment alone.
bounds       (5, 2) lower and upper bound of each x = -ln D; default the
             (first) experiment's
guess        (5,) the starting point in x; default the (first)
             experiment's (a value outside its bounds is moved onto the
             bound, with a Notice)
method       "least-squares" (the program's --method least-squares) or
             "sqp" (its default method)
uncertainty  the uncertainty at the result (--uncertainty): sigma^2,
             standard errors, linear and profile intervals, correlations,
             the weakest direction; always computed by least squares
multistart   K further starts spread over the bounds (--multistart K),
             0 to 10000
threads      the threads of the run (default: the hardware threads); the
             results are the same for any number
verbose      stream the run's console transcript to sys.stdout as it comes
weighting    of a joint fit's experiments (--weighting): "equal", or
             "noise" (each by one over its own noise, estimated at a first
             equal-weight fit, and the fit repeated once with those weights;
             two or more experiments)
jacobian     where the least-squares Jacobians (of the fit, the
             uncertainty, the starts) come from (--jacobian):
             "sensitivities" (the derivatives the integrator computes with
             the simulation) or "differences" (of simulations at nearby
             points; only where such a Jacobian is formed)

The call releases the GIL while it computes, so fits can run side by side
in Python threads; Ctrl-C stops it between two simulations and raises
KeyboardInterrupt. The program's notices ("vrfbfit: note: ...") become
warnings of the category vrfbfit.Notice. ValueError for input the program
refuses; RuntimeError (with the program's message) when the computation
cannot go on.)doc";

// The helpers above keep the rule stated here: coefficientPairs and numbers return None for a part
// that is null, and numberOf gives NaN for a single value. A new property should go through them
// to keep the two cases apart.
constexpr const char* kResultDoc =
    R"doc(The result of fit(): the coefficients, their uncertainty and how the fit went.

Arrays are read-only NumPy arrays in the order V2+, V3+, V4+, V5+,
protons. A part the run did not compute is None; a number that is not
defined (no noise estimate, an open profile end) is NaN. to_dict() gives
the whole report.json document; write_report() the program's report
folder.)doc";

}  // namespace

void bindFit(py::module_& m) {
  // The holder is a shared_ptr because fit returns one; the Python object then shares ownership of
  // the outcome and does not copy it.
  py::class_<FitOutcome, std::shared_ptr<FitOutcome>>(m, "FitResult", kResultDoc)
      .def_property_readonly(
          "x", [](const FitOutcome& o) { return coefficients(o, "x"); },
          "(5,): the result, x = -ln D.")
      .def_property_readonly(
          "D", [](const FitOutcome& o) { return coefficients(o, "D"); },
          "(5,): the diffusion coefficients, D = exp(-x).")
      .def_property_readonly(
          "objective", [](const FitOutcome& o) { return numberOf(o.report.at("objective")); },
          "The objective at the result: the sum of squares over 2N - 5 (of a joint fit: over "
          "all the experiments' rows, over the sum of 2N less 5; 1.0e13 where the simulation "
          "fails there).")
      .def_property_readonly(
          "sse", [](const FitOutcome& o) { return numberOf(o.report.at("sse")); },
          "The sum of squares of the residuals at the result.")
      .def_property_readonly(
          "sigma2", [](const FitOutcome& o) { return numberOf(o.report.at("sigma2")); },
          "The noise variance sigma^2 = sse / (rows counted - 5); NaN when undefined.")
      .def_property_readonly(
          "standard_errors",
          [](const FitOutcome& o) -> py::object {
            // The correlation serves as the sign that the uncertainty was computed. Without this
            // test, null standard errors would come out as an array of NaN, which means undefined
            // and not left out.
            if (o.report.at("correlation").is_null()) return py::none();
            return coefficients(o, "standard_error_x");
          },
          "(5,): the standard error of each x (the relative standard error of D); None "
          "without the uncertainty.")
      .def_property_readonly(
          "intervals_linear",
          [](const FitOutcome& o) {
            return coefficientPairs(o, "interval_linear_D", "correlation");
          },
          "(5, 2): the linear 95 % interval [low, high] of each D; None without the uncertainty.")
      .def_property_readonly(
          "intervals_profile",
          [](const FitOutcome& o) { return coefficientPairs(o, "interval_profile_D", "profiles"); },
          "(5, 2): the profile 95 % interval [low, high] of each D (NaN at an open end); None "
          "without profiles.")
      .def_property_readonly(
          "correlation",
          [](const FitOutcome& o) { return numbers(o.report.at("correlation"), kParameters); },
          "(5, 5): the correlation matrix of x; None without the uncertainty.")
      .def_property_readonly(
          "singular_values",
          [](const FitOutcome& o) { return numbers(o.report.at("singular_values")); },
          "The singular values of the residual Jacobian, descending; None "
          "without the uncertainty.")
      .def_property_readonly(
          "weakest_direction",
          [](const FitOutcome& o) -> py::object {
            // The part is tested for null before its text is read, since at() with a key throws on
            // a null value; multistart below does the same with its table.
            const Json& w = o.report.at("weakest_direction");
            return w.is_null() ? py::none() : toPython(w.at("text"));
          },
          "The combination of coefficients the data determine least, in words; None without "
          "the uncertainty.")
      .def_property_readonly(
          "multistart",
          [](const FitOutcome& o) -> py::object {
            const Json& ms = o.report.at("multistart");
            return ms.is_null() ? py::none() : toPython(ms.at("table"));
          },
          "The table of starts, best first, as a list of dicts (rank, start, origin, x0, "
          "objective, x, D, simulations, iterations, stop, stop_text, minimum, ...: the keys "
          "of report.json); None without multistart.")
      .def_property_readonly(
          "experiments",
          [](const FitOutcome& o) -> py::object {
            // Here the key itself may be absent, unlike the parts above that are present but null,
            // so contains must come before at().
            if (!o.report.contains("experiments")) return py::none();
            return toPython(o.report.at("experiments"));
          },
          "A joint fit's experiments as a list of dicts (folder, inputs, current, N, "
          "rows_counted, rows_total, sse, sigma_e, weight, share_of_sse: the keys of "
          "report.json); None for one experiment.")
      .def_property_readonly(
          "stop_reason",
          [](const FitOutcome& o) { return toPython(o.report.at("stop").at("reason")); },
          "Why the fit stopped: \"converged\", \"no-decrease\", "
          "\"iteration-limit\", \"model-failed\" or \"solver-stopped\".")
      .def_property_readonly(
          "stop_text", [](const FitOutcome& o) { return toPython(o.report.at("stop").at("text")); },
          "The stop reason in words.")
      .def_property_readonly(
          "iterations", [](const FitOutcome& o) { return toPython(o.report.at("iterations")); },
          "The method's iterations.")
      .def_property_readonly(
          "simulations", [](const FitOutcome& o) { return toPython(o.report.at("simulations")); },
          "All simulations of the run (fit, uncertainty, profiles, starts).")
      .def_property_readonly(
          "method", [](const FitOutcome& o) { return toPython(o.report.at("method")); },
          "\"least-squares\" or \"sqp\".")
      .def_property_readonly(
          "console", [](const FitOutcome& o) { return o.console; },
          "The run's console transcript (what verbose=True streams).")
      .def(
          "to_dict", [](const FitOutcome& o) { return toPython(o.report); },
          "The report.json document of the run as dicts and lists (README.md, \"The report "
          "folder\"); null is None. Its options.arguments are the program's command line that "
          "makes this fit.")
      .def("write_report", &writeReport, py::arg("folder"),
           R"doc(Writes the program's report folder (report.json, fit.csv, the figures,
report.html) into `folder`, created if missing, all or nothing, as --report
does. ValueError when the folder is refused (it may hold only an earlier
report); OSError when it cannot be written.)doc")
      .def("write_result", &writeResult, py::arg("folder"),
           R"doc(Writes the program's result file "Estimated parameters.csv" into `folder`
(which must exist), whole or not at all. OSError when it cannot.)doc")
      .def("__repr__", [](const FitOutcome& o) {
        // Gives, for example, <vrfbfit.FitResult least-squares, objective 0.0012, converged>. The
        // objective passes through numberOf, so one that is null in the report prints as nan and
        // does not make the repr fail.
        return "<vrfbfit.FitResult " + o.report.at("method").get<std::string>() + ", objective " +
               py::repr(py::float_(numberOf(o.report.at("objective")))).cast<std::string>() + ", " +
               o.report.at("stop").at("reason").get<std::string>() + ">";
      });
  // The names here are matched to the parameters of fit by position. The defaults apply to Python
  // callers only, and the method default "least-squares" is one that fitOptions sets explicitly,
  // so it does not rest on the initial state of AnalysisOptions.
  m.def("fit", &fit, py::arg("experiments"), py::arg("bounds") = py::none(),
        py::arg("guess") = py::none(), py::arg("method") = "least-squares",
        py::arg("uncertainty") = true, py::arg("multistart") = 0, py::arg("threads") = py::none(),
        py::arg("verbose") = false, py::arg("weighting") = "equal",
        py::arg("jacobian") = "sensitivities", kFitDoc);
}

}  // namespace vrfb::python
