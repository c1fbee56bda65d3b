/*
 * Finds the data sets of a batch folder and puts them in a stable natural order. The folder is
 * listed one level deep, entries that do not qualify are passed over silently, and the names that
 * remain are sorted with naturalLess, which compares digit runs by value without converting them
 * to integers. An empty outcome is reported as a message, so success means at least one set.
 */
#include "batch/set_names.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "estimation/run_inputs.h"
#include "io/free_format.h"

namespace vrfb::batch {

namespace fs = std::filesystem;

namespace {

// Independent of the locale, and defined for negative char values, unlike std::isdigit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The run of digits at `at`, without its leading zeros.
std::string_view digitRun(std::string_view s, std::size_t& at, std::size_t& spelled) {
  const std::size_t start = at;
  while (at < s.size() && isDigit(s[at])) ++at;
  spelled = at - start;
  // Stops before the last digit, so "000" gives "0" and not an empty piece; "007" gives "7" with
  // spelled = 3.
  std::size_t first = start;
  while (first + 1 < at && s[first] == '0') ++first;
  return s.substr(first, at - first);
}

}  // namespace

bool naturalLess(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  int tie = 0;  // the first difference in the spelling of equal numbers
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      std::size_t la = 0, lb = 0;
      const std::string_view na = digitRun(a, i, la), nb = digitRun(b, j, lb);
      // Without leading zeros the longer run is the larger number, and runs of equal length order
      // as text. No integer is formed, so a run of any length cannot overflow.
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      // Only remembered, since later pieces take precedence: "a01b2" sorts before "a1b3" because 2
      // < 3, although its 01 is the longer spelling.
      if (tie == 0 && la != lb) tie = la < lb ? -1 : 1;
      continue;
    }
    // Compared as unsigned, so bytes above 127 sort after ASCII whether or not char is signed.
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
  if (tie != 0) return tie < 0;
  return false;
}

std::optional<std::string> findSets(const std::string& dir, std::vector<std::string>& sets) {
  sets.clear();
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  const std::string shown = "the batch folder " + io::quoted(dir);
  if (ec) return "cannot read " + shown + " (" + ec.message() + ")";
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return "cannot read " + shown + " (" + ec.message() + ")";
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    std::error_code ignored;
    if (!it->is_directory(ignored)) continue;
    // Looks at the entry itself without following a link, so a voltage file that is a dangling
    // link still makes its folder a set.
    if (!fs::exists(fs::symlink_status(it->path() / estimation::kVoltageFile, ignored))) continue;
    sets.push_back(name);
  }
  if (sets.empty()) {
    return shown + " holds no data set (no subfolder with \"" + estimation::kVoltageFile + "\")";
  }
  std::sort(sets.begin(), sets.end(), [](const std::string& a, const std::string& b) {
    return naturalLess(a, b) || (!naturalLess(b, a) && a < b);
  });
  return std::nullopt;
}

}  // namespace vrfb::batch
