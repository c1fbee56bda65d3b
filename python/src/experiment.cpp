/*
 * Builds run descriptions from a folder or from values, and derives new ones for fits. Values
 * become file texts, which readFromMemory feeds to the readers; when one refuses, argumentOf turns
 * the file and line back into an argument name, so the line order of the text writers and its
 * table must agree. withStart and withStartOf both end in withStartFiles, which reads stored bytes
 * again into a fresh description, leaving the experiment's own shared, const one unchanged.
 */
#include "experiment.h"

#include <pybind11/pybind11.h>

#include <algorithm>

#include "cell/cell_model.h"
#include "cell/run_settings.h"
#include "io/value_checks.h"

namespace vrfb::python {

namespace py = pybind11;
using estimation::kParameters;

namespace {

// The argument a value made from values was given by, from where its
// file's reader met it: the line of the file written from it.
std::string argumentOf(const io::ReadError& e) {
  if (e.file == estimation::kVoltageFile) {
    if (e.line <= 1) return "voltage1, voltage2";  // the row count: their length
    // Both voltages of a row share one line, so the line number cannot tell them apart; the start
    // of the reader's message does. Rewording that message would make stage-one errors name
    // voltage2.
    return e.message.rfind("the stage-one", 0) == 0 ? "voltage1" : "voltage2";
  }
  if (e.file == estimation::kBoundsFile) return "bounds";
  if (e.file == estimation::kGuessFile) return "guess";
  // daeinput.txt: ND and NA on lines 1 and 2 are the model's own.
  if (e.file == cell::kDaeInputFile) return e.line <= 3 ? "rtol" : "atol";
  // In the order conditionsText writes its lines; a change to one needs the same change in the
  // other.
  static const char* const conditions[cell::kConditionsLines] = {
      "current", "interval1", "interval2", "nout", "p_neg", "p_pos", "resistance", "e0"};
  return conditions[std::clamp(e.line, 1, cell::kConditionsLines) - 1];
}

[[noreturn]] void refuseValues(const io::ReadError& e) {
  throw py::value_error(argumentOf(e) + ": " + e.message);
}

// Joins the items with single spaces and ends the line, so two items "a" and "b" give "a b" and a
// newline.
std::string line(std::initializer_list<std::string> items) {
  std::string s;
  for (const std::string& item : items) s += (s.empty() ? "" : " ") + item;
  return s + "\n";
}

// Writes the row count, then one line per row with both stages' values. v2 is indexed up to v1's
// size, so the two must be equally long; fromValues checks that beforehand.
std::string voltageText(const std::vector<double>& v1, const std::vector<double>& v2) {
  std::string s = line({std::to_string(v1.size())});
  for (std::size_t i = 0; i < v1.size(); ++i) {
    s += line({io::shortestText(v1[i]), io::shortestText(v2[i])});
  }
  return s;
}

std::string daeInputText(double rtol, double atol) {
  return line({std::to_string(cell::kStateDifferential)}) +
         line({std::to_string(cell::kStateAlgebraic)}) + line({io::shortestText(rtol)}) +
         line({io::shortestText(atol)});
}

std::string conditionsText(const ExperimentValues& v) {
  std::string s;
  for (double d : {v.current, v.interval1, v.interval2}) s += line({io::shortestText(d)});
  // nout is passed on as text, not as a number, so the file reader judges whether it is a valid
  // whole number.
  s += line({v.nout});
  for (double d : {v.pNeg, v.pPos, v.resistance, v.e0}) s += line({io::shortestText(d)});
  return s;
}

// The description from files held in memory, read as the program reads a
// folder (in the same order, with the same checks); without bounds.txt or
// guess.txt among them it has no bounds or no starting point (P is five
// all the same).
std::optional<io::ReadError> readFromMemory(const std::vector<io::FileBytes>& files, bool bounds,
                                            bool guess, estimation::RunDescription& d) {
  // The read record below fills this list again, so `files` must not be d.files itself.
  d.files.clear();
  // Both guards act until the function returns, early error returns included: the readers take
  // their bytes from `files`, and what they read is recorded in d.files.
  const io::ScopedReadFromMemory given(files);
  const io::ScopedReadRecord record(d.files);
  if (auto e = estimation::readVoltageData(d.inputs)) return e;
  if (bounds) {
    if (auto e = estimation::readBounds(d.inputs)) return e;
  } else {
    d.inputs.P = kParameters;
  }
  if (guess) {
    if (auto e = estimation::readGuess(d.inputs)) return e;
  }
  // Comes last because it is handed d.inputs.N, which belongs to the inputs read above.
  return cell::readSimulationInputs(d.inputs.N, d.simulation);
}

// The pointer leads into `files` and is valid as long as that vector is unchanged. Null means no
// such file; the callers here dereference it directly and so must know the file is present.
const io::FileBytes* fileNamed(const std::vector<io::FileBytes>& files, const std::string& name) {
  for (const io::FileBytes& f : files) {
    if (f.path == name) return &f;
  }
  return nullptr;
}

// The folder as its files are shown: as given, without a trailing "/".
std::string shownFolder(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::string boundsText(const std::vector<double>& bounds) {
  std::string s = line({std::to_string(kParameters)});
  for (int k = 0; k < kParameters; ++k) {
    // Row k holds its lower bound at 2k and its upper at 2k + 1, so x3 (k = 2) uses elements 4 and
    // 5. The vector must hold two values per parameter; the size is not checked here.
    s += line({io::shortestText(bounds[2 * k]), io::shortestText(bounds[2 * k + 1])});
  }
  return s;
}

// One value per line with no count in front, unlike the bounds text.
std::string guessText(const std::vector<double>& guess) {
  std::string s;
  for (double x : guess) s += line({io::shortestText(x)});
  return s;
}

Experiment Experiment::fromFolder(const std::string& folder) {
  auto d = std::make_shared<estimation::RunDescription>();
  if (auto e = estimation::readRunDescription(*d, folder, shownFolder(folder))) {
    // The reader's text is kept whole, since here the file and line mean something to the caller.
    throw py::value_error(e->text());
  }
  Experiment x;
  x.description_ = std::move(d);
  // readRunDescription succeeded on the whole folder, so bounds and guess are both there.
  x.hasBounds_ = x.hasGuess_ = true;
  x.folder_ = folder;
  return x;
}

Experiment Experiment::fromValues(const ExperimentValues& v) {
  // Has to be checked before the text is made: one file row holds both voltages, so the readers
  // could not see a difference in length.
  if (v.voltage1.size() != v.voltage2.size()) {
    throw py::value_error("voltage1 and voltage2 have " + std::to_string(v.voltage1.size()) +
                          " and " + std::to_string(v.voltage2.size()) +
                          " values; both need one value for each row of the measured table "
                          "(0 where a stage has no measurement)");
  }
  std::vector<io::FileBytes> files = {
      {estimation::kVoltageFile, voltageText(v.voltage1, v.voltage2)}};
  if (v.bounds) files.push_back({estimation::kBoundsFile, boundsText(*v.bounds)});
  if (v.guess) files.push_back({estimation::kGuessFile, guessText(*v.guess)});
  files.push_back({cell::kDaeInputFile, daeInputText(v.rtol, v.atol)});
  files.push_back({cell::kConditionsFile, conditionsText(v)});
  auto d = std::make_shared<estimation::RunDescription>();
  // The two flags mirror which files were added above, so an optional file is read exactly when it
  // exists.
  if (auto e = readFromMemory(files, v.bounds.has_value(), v.guess.has_value(), *d)) {
    refuseValues(*e);
  }
  // folder_ stays empty, which marks an experiment made from values.
  Experiment x;
  x.description_ = std::move(d);
  x.hasBounds_ = v.bounds.has_value();
  x.hasGuess_ = v.guess.has_value();
  return x;
}

std::shared_ptr<estimation::RunDescription> Experiment::withStart(
    const std::vector<double>* bounds, const std::vector<double>* guess) const {
  // This check and the next also guarantee that the fileNamed calls below find a file when the
  // experiment's own is used.
  if (bounds == nullptr && !hasBounds_) {
    throw py::value_error(
        "the experiment has no bounds; give bounds, the lower and upper bound "
        "of each x (shape (5, 2))");
  }
  if (guess == nullptr && !hasGuess_) {
    throw py::value_error("the experiment has no starting point; give guess, x1 .. x5");
  }
  const std::vector<io::FileBytes>& own = description_->files;
  return withStartFiles(bounds != nullptr ? io::FileBytes{estimation::kBoundsFile, boundsText(*bounds)}
                                          : *fileNamed(own, estimation::kBoundsFile),
                        guess != nullptr ? io::FileBytes{estimation::kGuessFile, guessText(*guess)}
                                         : *fileNamed(own, estimation::kGuessFile));
}

std::shared_ptr<estimation::RunDescription> Experiment::withStartOf(
    const estimation::RunDescription& first) const {
  // Both files must be in `first`; withStart ensures that, as it reads them into the description
  // it returns.
  return withStartFiles(*fileNamed(first.files, estimation::kBoundsFile),
                        *fileNamed(first.files, estimation::kGuessFile));
}

std::shared_ptr<estimation::RunDescription> Experiment::withStartFiles(
    const io::FileBytes& bounds, const io::FileBytes& guess) const {
  const std::vector<io::FileBytes>& own = description_->files;
  // The voltages, tolerances and conditions are this experiment's own bytes; bounds and guess come
  // from the caller.
  const std::vector<io::FileBytes> files = {*fileNamed(own, estimation::kVoltageFile), bounds, guess,
                                            *fileNamed(own, cell::kDaeInputFile),
                                            *fileNamed(own, cell::kConditionsFile)};
  // A new description per call, so a run can set fields such as the stop flag without affecting
  // the experiment or another run.
  auto d = std::make_shared<estimation::RunDescription>();
  if (auto e = readFromMemory(files, true, true, *d)) refuseValues(*e);
  return d;
}

}  // namespace vrfb::python
