// Fuzz target of the program's readers: arbitrary bytes as one of the five
// input files, read by the same functions the program reads its inputs
// with, in a scratch working folder whose other files are valid.
//
// The first byte of an input chooses what it is (its value modulo 6):
//   0 "Voltage data.txt"   1 "bounds.txt"   2 "guess.txt"   3 "daeinput.txt"
//   4 "Experimental conditions.txt"
//   5 no file: the rest, eight bytes at a time, as doubles for the writer;
// the rest is the file's content.
//
// Properties checked (a violation aborts with a description):
//   - no crash, no memory error, no undefined behaviour (the sanitizers);
//   - a refusal is one line of printable ASCII that names the file whose
//     content was fuzzed (the others are valid), with a line number that
//     exists in the file (or the line after its last);
//   - what is accepted meets every check the run relies on (counts, finite
//     values, voltages within the limit, ordered bounds with a finite range,
//     integrator and timing settings);
//   - every real the writer writes reads back as its 15-digit value (the
//     largest double for the rounding beyond it), and writing that again
//     gives the same text.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "cell/cell_model.h"
#include "cell/run_settings.h"
#include "estimation/objective.h"
#include "estimation/run_inputs.h"
#include "io/free_format.h"

namespace {

namespace est = vrfb::estimation;
namespace io = vrfb::io;

struct InputFile {
  const char* name;
  const char* valid;
};

// A valid working folder. NOUT is the smallest row count, so that no valid
// conditions file refuses a fuzzed but valid measured table.
const InputFile kFiles[5] = {
    {est::kVoltageFile, "3\n1.30 1.40\n1.31 1.39\n1.32 1.38\n"},
    {est::kBoundsFile,
     "5\n18.4207 29.9336\n18.4207 29.9336\n18.4207 29.9336\n18.4207 29.9336\n16.1181 25.3284\n"},
    {est::kGuessFile, "22.6204\n25.8393\n23.5367\n26.0216\n19.6247\n"},
    {vrfb::cell::kDaeInputFile, "6\n1\n1.0e-6\n1.0e-6\n"},
    {vrfb::cell::kConditionsFile, "0.05\n24.0\n20.0\n3\n10.5\n9.2\n0.15\n1.26\n"},
};

[[noreturn]] void violated(const std::string& what) {
  std::fprintf(stderr, "property violated: %s\n", what.c_str());
  std::abort();
}

void writeFile(const char* name, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) violated(std::string("cannot write the scratch file ") + name);
}

// Lines of a text as the reader counts them (LF, CR LF, lone CR).
int lineCount(std::string_view text) {
  int lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      ++lines;
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') ++lines;
  return lines;
}

void checkRefusal(const io::ReadError& e, const char* file, std::string_view content) {
  const std::string line = e.text();
  for (char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) violated("a refusal that is not one printable line: " + line);
  }
  if (line.rfind("\"" + std::string(file) + "\"", 0) != 0) {
    violated("a refusal that does not name " + std::string(file) + ": " + line);
  }
  if (e.message.empty()) violated("a refusal without a reason: " + line);
  if (e.line < 0 || e.line > lineCount(content) + 1) {
    violated("a refusal at a line the file does not have: " + line);
  }
}

// The value a written real must read back as.
double writtenValue(double v) {
  char rounded[64];
  std::snprintf(rounded, sizeof rounded, "%.14e", v);
  const double r = std::strtod(rounded, nullptr);
  if (std::isinf(r) && std::isfinite(v))
    return std::copysign(std::numeric_limits<double>::max(), v);
  return r;
}

void checkRoundTrip(double v) {
  const std::string text = io::formatReal(v);
  if (text.size() != 22)
    violated("a real written in " + std::to_string(text.size()) + " characters: " + text);
  auto reader = io::FreeFormatReader::fromText("round trip", text + "\n");
  double back = 0;
  if (auto e = reader.read({&back}))
    violated("the writer's " + text + " does not read back: " + e->text());
  if (std::isnan(v)) {
    if (!std::isnan(back)) violated("NaN written as " + text + " reads back as a number");
    return;
  }
  const double expected = writtenValue(v);
  if (std::memcmp(&back, &expected, sizeof back) != 0) {
    violated("the writer's " + text + " reads back as " + io::formatReal(back));
  }
  if (io::formatReal(back) != text)
    violated("the writer's " + text + " is written again differently");
}

void checkAccepted(const est::RunDescription& d) {
  const est::RunInputs& in = d.inputs;
  if (in.N < est::kMinRows || in.N > est::kMaxRows)
    violated("a row count outside 3 .. 200 accepted");
  for (int i = 0; i < 2 * in.N; ++i) {
    const double v = in.measured[i];
    if (!(std::fabs(v) <= est::kMaxVoltage)) violated("a voltage outside the limit accepted");
    checkRoundTrip(v);
  }
  if (in.P != est::kParameters) violated("a parameter count other than 5 accepted");
  for (int k = 0; k < est::kParameters; ++k) {
    const double lo = in.XLOW[k], hi = in.XUPP[k];
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi))
      violated("bounds that are not ordered accepted");
    if (!std::isfinite(hi - lo) || !((hi - lo) * est::kGradientStep > 0)) {
      violated("a bound range without a finite difference step accepted");
    }
    if (!std::isfinite(in.X[k])) violated("a starting value that is not finite accepted");
    checkRoundTrip(lo);
    checkRoundTrip(hi);
    checkRoundTrip(in.X[k]);
  }
  const vrfb::cell::RunSettings& s = d.simulation.settings;
  if (s.ND != 6 || s.NA != 1 || !std::isfinite(s.RTOLD) || !std::isfinite(s.ATOLD) ||
      !(s.CURR > 0) || !std::isfinite(s.CURR) || !(s.DTOUT1 > 0) || !std::isfinite(s.DTOUT1) ||
      !(s.DTOUT2 > 0) || !std::isfinite(s.DTOUT2) || s.NOUT < 0 || s.NOUT > in.N) {
    violated("simulation settings the run cannot take accepted");
  }
}

std::string scratchFolder;

void removeScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(scratchFolder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // One scratch working folder for the whole session: the readers take
  // their fixed file names in the current directory. Corpus paths given to
  // the fuzzer must therefore be absolute. It is made inside the folder
  // VRFB_FUZZ_SCRATCH names (the system's temporary folder without it), and
  // removed at a normal exit; scripts/fuzz.sh clears what a session ended
  // otherwise leaves.
  const char* parent = std::getenv("VRFB_FUZZ_SCRATCH");
  const std::filesystem::path base = (parent != nullptr && *parent != '\0')
                                         ? std::filesystem::path(parent)
                                         : std::filesystem::temp_directory_path();
  scratchFolder = (base / "vrfbfit-fuzz-XXXXXX").string();
  if (::mkdtemp(scratchFolder.data()) == nullptr || ::chdir(scratchFolder.c_str()) != 0) {
    violated("cannot make the scratch working folder");
  }
  std::atexit(removeScratchFolder);
  for (const InputFile& f : kFiles) {
    writeFile(f.name, reinterpret_cast<const std::uint8_t*>(f.valid), std::strlen(f.valid));
  }
  auto d = std::make_unique<est::RunDescription>();
  if (auto e = est::readRunDescription(*d)) violated("the valid folder is refused: " + e->text());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int choice = data[0] % 6;
  ++data;
  --size;

  if (choice == 5) {
    for (std::size_t k = 0; k + sizeof(double) <= size; k += sizeof(double)) {
      double v;
      std::memcpy(&v, data + k, sizeof v);
      checkRoundTrip(v);
    }
    return 0;
  }

  const InputFile& file = kFiles[choice];
  writeFile(file.name, data, size);
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  auto d = std::make_unique<est::RunDescription>();
  if (auto e = est::readRunDescription(*d)) {
    checkRefusal(*e, file.name, content);
  } else {
    checkAccepted(*d);
  }
  // The conditions file is also read on its own by the cell models.
  if (choice == 4) {
    vrfb::cell::ExperimentalConditions c;
    if (auto e = vrfb::cell::readExperimentalConditions(file.name, c))
      checkRefusal(*e, file.name, content);
  }
  writeFile(file.name, reinterpret_cast<const std::uint8_t*>(file.valid), std::strlen(file.valid));
  return 0;
}
