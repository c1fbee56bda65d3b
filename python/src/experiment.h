// One experiment, the inputs of a run: the measured voltages, the cell's
// conditions, the integrator's tolerances, and (where given) the bounds and
// the starting point of a fit. It is read from a working folder by the
// program's own readers, or made from values, which go through the same
// readers: each value is written as the text of its file (the shortest text
// that reads back as the same double) and read from memory
// (io::ScopedReadFromMemory), so that values get exactly the checks of the
// files and a run from values is the run from files holding those values.
// An error names the folder's file and line (from a folder) or the
// argument (from values); ValueError either way.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "estimation/run_inputs.h"

namespace vrfb::python {

// What Experiment(...) takes, as given.
struct ExperimentValues {
  std::vector<double> voltage1, voltage2;  // measured, row i of each stage
  double current = 0, interval1 = 0, interval2 = 0;
  std::string nout;  // NOUT, the text of a whole number
  double pNeg = 0, pPos = 0, resistance = 0, e0 = 0;
  double rtol = 0, atol = 0;
  std::optional<std::vector<double>> bounds;  // [5 x 2] lower and upper, row by row
  std::optional<std::vector<double>> guess;   // [5]
};

class Experiment {
 public:
  // The five input files of the folder, read and checked as the program
  // reads them (an error names the file with the folder as given).
  static Experiment fromFolder(const std::string& folder);
  static Experiment fromValues(const ExperimentValues& values);

  const estimation::RunDescription& description() const { return *description_; }
  bool hasBounds() const { return hasBounds_; }
  bool hasGuess() const { return hasGuess_; }
  const std::string& folder() const { return folder_; }  // empty: made from values

  // The description of a run on this experiment with the bounds and the
  // starting point given (null: the experiment's own), checked as the
  // files are. ValueError when the run has none.
  std::shared_ptr<estimation::RunDescription> withStart(const std::vector<double>* bounds,
                                                        const std::vector<double>* guess) const;
  // The description of this experiment in a joint fit whose first
  // experiment's run is `first` (made by withStart): its bounds and
  // starting point are those of `first`, their files' bytes too.
  std::shared_ptr<estimation::RunDescription> withStartOf(const estimation::RunDescription& first) const;

  // The files as read, or as made from the values (bounds and guess only
  // when the experiment has them), in the order the program reads them.
  const std::vector<io::FileBytes>& files() const { return description_->files; }

 private:
  std::shared_ptr<estimation::RunDescription> withStartFiles(const io::FileBytes& bounds,
                                                             const io::FileBytes& guess) const;

  std::shared_ptr<const estimation::RunDescription> description_;
  bool hasBounds_ = false;
  bool hasGuess_ = false;
  std::string folder_;
};

// The text of "bounds.txt" for [5 x 2] bounds, and of "guess.txt".
std::string boundsText(const std::vector<double>& bounds);
std::string guessText(const std::vector<double>& guess);

}  // namespace vrfb::python
