// Test helpers for batches: a scratch copy of the test series, running the
// program there, and reading its summary.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "batch/set_record.h"
#include "estimation/scratch.h"

namespace vrfb::test {

// The series of data sets the batch tests fit (made by make_series.py):
// cycle-1 .. cycle-5 and cycle-10 fitted, cycle-7 with an input error.
inline const fs::path kSeries = fs::path(VRFB_TEST_DATA) / "series";
inline const std::vector<std::string> kSetOrder = {"cycle-1", "cycle-2", "cycle-3", "cycle-4",
                                                   "cycle-5", "cycle-7", "cycle-10"};
inline const std::string kBrokenSet = "cycle-7";

// A scratch folder holding a copy of the series as "series".
inline void copySeries(const ScratchFolder& f) {
  fs::copy(kSeries, f.dir() / "series", fs::copy_options::recursive);
}

// The fields of one CSV line (quoted fields with doubled quotes).
inline std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// batch.csv as rows of column name -> field, in order.
inline std::vector<std::map<std::string, std::string>> summaryRows(const fs::path& dir) {
  const std::vector<std::string> text = lines(readFile(dir / "batch.csv"));
  std::vector<std::map<std::string, std::string>> rows;
  if (text.empty()) return rows;
  const std::vector<std::string> columns = csvFields(text[0]);
  for (std::size_t i = 1; i < text.size(); ++i) {
    const std::vector<std::string> f = csvFields(text[i]);
    std::map<std::string, std::string> row;
    for (std::size_t k = 0; k < columns.size() && k < f.size(); ++k) row[columns[k]] = f[k];
    rows.push_back(row);
  }
  return rows;
}

// batch.csv without the columns that differ from run to run (seconds) and,
// unless asked, the status.
inline std::string summaryFigures(const fs::path& dir, bool withStatus = false) {
  std::string out;
  for (auto row : summaryRows(dir)) {
    row.erase("seconds");
    if (!withStatus) row.erase("status");
    for (const auto& [column, value] : row) out += column + "=" + value + ";";
    out += "\n";
  }
  return out;
}

// The record of a set, its wall time left out.
inline std::string recordFigures(const fs::path& dir, const std::string& set) {
  auto r = batch::parseRecord(readFile(dir / batch::kBatchFolder / (set + ".json")));
  if (!r) return "(no record)";
  r->seconds = 0;
  return batch::recordText(*r);
}

}  // namespace vrfb::test
