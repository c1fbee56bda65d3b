// Free-format reading and writing of the program's plain-text files.
//
// Reading. A file is read by a sequence of read requests. Each request starts
// at the beginning of a new line and takes its values from that line; values
// are separated by blanks, tabs, commas or line ends (several separators in a
// row count as one). When the line holds too few values the request continues
// on the following lines; whatever remains on the last line it touched is
// skipped. A line ends at LF, at CR LF or at a lone CR, so files saved with
// Windows or old Mac line ends read the same, and a UTF-8 byte-order mark at
// the start of a file is skipped.
//   - integers: optional sign and decimal digits ("12", "-3", "+4");
//   - reals: decimal or exponent notation, the exponent introduced by E or D
//     in either case ("1.5D-3" = "1.5e-3"); an integer is also a real; "NaN",
//     "Inf" and "Infinity" (any case, optional sign) are read too, since the
//     writer prints them so. A value above the largest double that is no
//     more than "1.79769313486232E+308" (the largest double as written) is
//     read as the largest double, of its sign; anything further out is out
//     of range.
// Errors are returned as values: the file, the line number and what was
// expected. Nothing here prints or exits.
//
// Writing. A record (one output line) is one blank followed by its items in
// order, every item after the first preceded by one blank:
//   - a text exactly as given, trailing blanks kept;
//   - an integer right-aligned in a field of 12 characters;
//   - a real right-aligned in a field of 22 characters with 15 significant
//     digits: fixed-point ("1.50000000000000", "0.500000000000000",
//     "123456789012345.") when the value rounded to 15 digits lies in
//     0.1 <= |v| < 1e15, otherwise exponent form with a sign and three exponent
//     digits ("1.50000000000000E-003", "0.00000000000000E+000" for zero).
//     NaN is written "NaN", infinities "Infinity" and "-Infinity".
// A written finite real read back by the reader gives the value rounded to
// 15 significant digits (the largest double for the rounding of its own
// neighbourhood, which lies beyond it), and writing that again gives the
// same text.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vrfb::io {

// The most bytes an input file may hold (1 MiB); the program's inputs are a
// few kilobytes.
inline constexpr long kMaxFileBytes = 1L << 20;

// Text as it may appear in a one-line message: every byte outside printable
// ASCII (control bytes, line ends, bytes of non-ASCII letters) written as
// \xNN, so that nothing shown can end or forge a line or reach a terminal
// as an escape sequence.
std::string escaped(std::string_view text);
// The same, at most its first 40 bytes ("..." after a longer text), in
// double quotes: how a message quotes a field of a file or an argument.
std::string quoted(std::string_view text);

// One reading error: where it happened and what was wanted there.
struct ReadError {
  std::string file;      // file name as given to the reader
  int line = 0;          // 1-based line number; 0 when the file could not be opened
  std::string message;   // e.g. expected a real number, found "abc"

  // One line for standard error: "<file>", line <n>: <message>
  std::string text() const;
};

// A destination of one value of a read request.
using ReadTarget = std::variant<int*, double*>;

// A file as it was read: its path and all its bytes.
struct FileBytes {
  std::string path;
  std::string bytes;
};

// While the scope lives, every file the calling thread reads with
// FreeFormatReader::open is added to `files` (path and bytes, in the order
// read), so that a caller can refer to exactly what was read (a digest of
// the inputs) without reading a file again. Other threads are not
// affected; scopes nest.
class ScopedReadRecord {
 public:
  explicit ScopedReadRecord(std::vector<FileBytes>& files);
  ~ScopedReadRecord();
  ScopedReadRecord(const ScopedReadRecord&) = delete;
  ScopedReadRecord& operator=(const ScopedReadRecord&) = delete;

 private:
  std::vector<FileBytes>* previous_;
};

// While the scope lives, FreeFormatReader::open on the calling thread takes
// a relative path as relative to `folder` rather than to the current
// folder, so that runs side by side can each read their own working
// folder. What it reports (errors, the record of files read) names the
// path as given. Other threads are not affected; scopes nest.
class ScopedReadFolder {
 public:
  explicit ScopedReadFolder(const std::string& folder);
  ~ScopedReadFolder();
  ScopedReadFolder(const ScopedReadFolder&) = delete;
  ScopedReadFolder& operator=(const ScopedReadFolder&) = delete;

 private:
  const std::string* previous_;
  std::string folder_;
};

// While the scope lives, FreeFormatReader::open on the calling thread takes
// a file whose path (as given) is one of `files` from the bytes given there
// rather than from the file system, and records it as read like any other,
// so that values held in memory go through exactly the readers and checks
// of the files. Other paths are opened as usual. `files` must outlive the
// scope. Other threads are not affected; scopes nest.
class ScopedReadFromMemory {
 public:
  explicit ScopedReadFromMemory(const std::vector<FileBytes>& files);
  ~ScopedReadFromMemory();
  ScopedReadFromMemory(const ScopedReadFromMemory&) = delete;
  ScopedReadFromMemory& operator=(const ScopedReadFromMemory&) = delete;

 private:
  const std::vector<FileBytes>* previous_;
};

class FreeFormatReader {
 public:
  // Reads the whole file into memory. On failure returns the error with line
  // 0: "cannot open the file (<reason>)" when it cannot be opened,
  // "cannot read the file (<reason>)" when it is not a regular file (a
  // folder, a device, a FIFO: refused before anything is read from it), is
  // larger than kMaxFileBytes, holds UTF-16 text or fails to read.
  [[nodiscard]] static std::optional<ReadError> open(const std::string& path,
                                                     FreeFormatReader& reader);
  // A reader over text held in memory; name is used in error reports.
  static FreeFormatReader fromText(std::string name, std::string text);

  // One read request: fills the targets in order. On error the targets read
  // so far keep their new values and the reader stays where the error was.
  [[nodiscard]] std::optional<ReadError> read(std::initializer_list<ReadTarget> targets);

  // Number of the line the next request starts on (1-based).
  int nextLine() const { return line_ + 1; }

 private:
  std::string name_;
  std::vector<std::string> lines_;
  int line_ = 0;  // number of lines consumed so far
  std::vector<std::string_view> fields_;  // fields of the current line, reused by every request
};

// Items of one output record.
using WriteItem = std::variant<std::string_view, int, double>;

// Field layouts, exposed for tests and for callers that build lines themselves.
std::string formatInteger(int value);   // 12 characters
std::string formatReal(double value);   // 22 characters

// One record: a blank, then the items; no line end.
std::string record(std::initializer_list<WriteItem> items);

// Writes one record and a line end to the console (writeConsole: the calling
// thread's sink, or standard output).
void writeLine(std::initializer_list<WriteItem> items);

}  // namespace vrfb::io
