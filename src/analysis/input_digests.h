// The fingerprints of a run's inputs, for the report's provenance.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "estimation/run_inputs.h"

namespace vrfb::analysis {

// File name and digest, in the order the files were read.
using InputDigests = std::vector<std::pair<std::string, std::string>>;

// The SHA-256 (lower-case hex) of each of the five input files as the run
// read them (their bytes kept in the run description, so no file is read
// again).
InputDigests inputDigests(const estimation::RunDescription& run);

// The lower-case hex SHA-256 of a byte string.
std::string sha256Hex(const std::string& bytes);

}  // namespace vrfb::analysis
