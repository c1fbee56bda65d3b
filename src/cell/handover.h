// The state handed from the end of stage one to the start of stage two.
//
// When stage one ends, it stores the state of its last output time as one
// output record (a blank and seven reals with 15 significant digits, exactly
// the line a file would hold), once; stage two reads the seven reals back
// with the free-format reader. The state that stage two starts from is
// therefore the stage-one state rounded to 15 significant digits, as it
// would be after a round trip through a file, but nothing is written to
// disk: two simulations can run side by side and no scratch file can be
// left behind.
#pragma once

#include <string>

namespace vrfb::cell {

class Handover {
 public:
  // Replaces the record with Y(1) to Y(7).
  void store(const double* Y);

  // If the record holds seven reals, writes them into Y(1) to Y(7) and
  // returns true; otherwise leaves Y unchanged and returns false. The record
  // is discarded in both cases.
  bool take(double* Y);

  bool empty() const { return record_.empty(); }
  const std::string& record() const { return record_; }

 private:
  std::string record_;
};

}  // namespace vrfb::cell
