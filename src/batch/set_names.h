// The data sets of a batch: the immediate subfolders of the batch folder
// that hold a "Voltage data.txt", in the natural order of their names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrfb::batch {

// Natural order: names compared piece by piece, a run of digits as the
// number it spells ("cycle-2" before "cycle-10"; "a01" and "a1" are equal
// numbers, the shorter spelling first), everything else byte by byte.
bool naturalLess(std::string_view a, std::string_view b);

// The sets in `dir` in natural order: every entry that is a folder (or a
// link to one) holding an entry "Voltage data.txt", whose name does not
// start with "." (the batch's own folder and hidden folders are never
// sets). Returns the message when `dir` cannot be listed:
//   cannot read the batch folder "DIR" (No such file or directory)
//   the batch folder "DIR" holds no data set (no subfolder with "Voltage data.txt")
[[nodiscard]] std::optional<std::string> findSets(const std::string& dir,
                                                  std::vector<std::string>& sets);

}  // namespace vrfb::batch
