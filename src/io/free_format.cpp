#include "io/free_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "io/console_sink.h"

namespace vrfb::io {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

// Splits one line into its value fields.
void splitFields(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isSeparator(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !isSeparator(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string_view stripPlus(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  return s;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Integer: optional sign, decimal digits. Returns an empty string on success,
// otherwise the reason.
std::string parseInteger(std::string_view field, int& value) {
  std::string_view body = field;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  if (!allDigits(body)) return "expected an integer, found " + quoted(field);
  std::string_view digits = stripPlus(field);
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range)
    return "expected an integer, found " + quoted(field) + " (out of range)";
  if (ec != std::errc() || ptr != digits.data() + digits.size())
    return "expected an integer, found " + quoted(field);
  return {};
}

// The largest double, 1.7976931348623157e308, written with 15 significant
// digits: "1.79769313486232E+308", a little above it.
constexpr std::string_view kLargestDigits = "179769313486232";
constexpr long kLargestExponent = 309;  // 0.179769313486232 * 10^309

// Whether an unsigned decimal text (digits [. digits] [e [-] digits], as
// built by parseReal) that is too large for a double is at most the largest
// double as the writer writes it. Exact: compares the digits, not a rounded
// value. False for anything below 0.1 * 10^309, so also for a value too
// small for a double.
bool atMostLargestAsWritten(std::string_view text) {
  std::string digits;
  long pointAt = -1;  // digits before the decimal point
  std::size_t i = 0;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] == '.') {
      pointAt = static_cast<long>(digits.size());
    } else {
      digits += text[i];
    }
  }
  if (pointAt < 0) pointAt = static_cast<long>(digits.size());
  long exponent = 0;
  if (i < text.size()) {
    ++i;
    const bool down = i < text.size() && text[i] == '-';
    if (down) ++i;
    for (; i < text.size(); ++i) {
      // Saturates far beyond any exponent that could matter.
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (down) exponent = -exponent;
  }
  const std::size_t lead = digits.find_first_not_of('0');
  if (lead == std::string::npos) return false;  // zero
  // The value is 0.d1d2d3... * 10^magnitude with d1 != 0.
  const long magnitude = pointAt - static_cast<long>(lead) + exponent;
  if (magnitude != kLargestExponent) return false;
  const std::string_view significant = std::string_view(digits).substr(lead);
  for (std::size_t k = 0; k < std::max(significant.size(), kLargestDigits.size()); ++k) {
    const char d = k < significant.size() ? significant[k] : '0';
    const char t = k < kLargestDigits.size() ? kLargestDigits[k] : '0';
    if (d != t) return d < t;
  }
  return true;
}

// Real: [sign] (digits [. [digits]] | . digits) [(E|D) [sign] digits], or
// NaN / Inf / Infinity.
std::string parseReal(std::string_view field, double& value) {
  const std::string bad = "expected a real number, found " + quoted(field);
  std::string_view body = field;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (equalsNoCase(body, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
    return {};
  }
  if (equalsNoCase(body, "inf") || equalsNoCase(body, "infinity")) {
    value = negative ? -std::numeric_limits<double>::infinity()
                     : std::numeric_limits<double>::infinity();
    return {};
  }
  // Validate the layout and build the text that from_chars accepts (a sign,
  // the body with its exponent letter as 'e'; no longer than sign + body).
  std::string text(body.size() + 1, '\0');
  char* const buf = text.data();
  std::size_t n = 0, i = 0;
  if (negative) buf[n++] = '-';
  std::size_t intDigits = 0, fracDigits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') buf[n++] = body[i++], ++intDigits;
  if (i < body.size() && body[i] == '.') {
    buf[n++] = body[i++];
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') buf[n++] = body[i++], ++fracDigits;
  }
  if (intDigits + fracDigits == 0) return bad;
  if (i < body.size()) {
    char e = body[i];
    if (e != 'e' && e != 'E' && e != 'd' && e != 'D') return bad;
    buf[n++] = 'e';
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
      if (body[i] == '-') buf[n++] = '-';
      ++i;
    }
    std::size_t expDigits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') buf[n++] = body[i++], ++expDigits;
    if (expDigits == 0 || i != body.size()) return bad;
  }
  auto [ptr, ec] = std::from_chars(buf, buf + n, value);
  if (ec == std::errc::result_out_of_range && ptr == buf + n &&
      atMostLargestAsWritten(std::string_view(buf, n).substr(negative ? 1 : 0))) {
    // The writer's 15 digits of the largest double round up past it.
    value = negative ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
    return {};
  }
  if (ec == std::errc::result_out_of_range) return bad + " (out of range)";
  if (ec != std::errc() || ptr != buf + n) return bad;
  return {};
}

const char* kindName(const ReadTarget& t) {
  return std::holds_alternative<int*>(t) ? "an integer" : "a real number";
}

// What a file that is not a regular one is, for the message that refuses it.
const char* fileKind(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

ReadError tooLarge(const std::string& path) {
  return ReadError{path, 0,
                   "cannot read the file (larger than " + std::to_string(kMaxFileBytes) +
                       " bytes, 1 MiB, the most an input file may hold)"};
}

}  // namespace

std::string escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string e;
  e.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      e += c;
    } else {
      e += "\\x";
      e += kHex[byte >> 4];
      e += kHex[byte & 0xF];
    }
  }
  return e;
}

std::string quoted(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string q = "\"" + escaped(text.substr(0, kShown));
  if (text.size() > kShown) q += "...";
  q += '"';
  return q;
}

std::string ReadError::text() const {
  std::string s = "\"" + escaped(file) + "\"";
  if (line > 0) s += ", line " + std::to_string(line);
  s += ": " + message;
  return s;
}

namespace {

// The record of the calling thread; set and restored only by ScopedReadRecord.
thread_local std::vector<FileBytes>* recorded = nullptr;

}  // namespace

ScopedReadRecord::ScopedReadRecord(std::vector<FileBytes>& files) : previous_(recorded) {
  recorded = &files;
}

ScopedReadRecord::~ScopedReadRecord() { recorded = previous_; }

namespace {

// The folder relative paths are read from on the calling thread; set and
// restored only by ScopedReadFolder (none: the current folder).
thread_local const std::string* readFolder = nullptr;

// Where open() finds `path`.
std::string located(const std::string& path) {
  if (readFolder == nullptr || path.empty() || path.front() == '/') return path;
  return *readFolder + "/" + path;
}

}  // namespace

ScopedReadFolder::ScopedReadFolder(const std::string& folder)
    : previous_(readFolder), folder_(folder) {
  readFolder = &folder_;
}

ScopedReadFolder::~ScopedReadFolder() { readFolder = previous_; }

namespace {

// The files held in memory for the calling thread; set and restored only by
// ScopedReadFromMemory (none: every file is read from the file system).
thread_local const std::vector<FileBytes>* givenFiles = nullptr;

const FileBytes* givenFile(const std::string& path) {
  if (givenFiles == nullptr) return nullptr;
  for (const FileBytes& f : *givenFiles) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

}  // namespace

ScopedReadFromMemory::ScopedReadFromMemory(const std::vector<FileBytes>& files)
    : previous_(givenFiles) {
  givenFiles = &files;
}

ScopedReadFromMemory::~ScopedReadFromMemory() { givenFiles = previous_; }

std::optional<ReadError> FreeFormatReader::open(const std::string& path, FreeFormatReader& reader) {
  if (const FileBytes* given = givenFile(path)) {
    if (recorded != nullptr) recorded->push_back(*given);
    reader = fromText(path, given->bytes);
    return std::nullopt;
  }
  // Opened without blocking, so that a FIFO with no writer cannot hold the
  // run; what it is decides whether it is read at all.
  const int fd = ::open(located(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return ReadError{path, 0, std::string("cannot open the file (") + std::strerror(errno) + ")"};
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int reason = errno;
    ::close(fd);
    return ReadError{path, 0, std::string("cannot read the file (") + std::strerror(reason) + ")"};
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    // A folder keeps the system's own words for it.
    if (S_ISDIR(info.st_mode)) {
      return ReadError{path, 0,
                       std::string("cannot read the file (") + std::strerror(EISDIR) + ")"};
    }
    return ReadError{path, 0,
                     std::string("cannot read the file (") + fileKind(info.st_mode) +
                         ", not a regular file)"};
  }
  if (info.st_size > kMaxFileBytes) {
    ::close(fd);
    return tooLarge(path);
  }
  // Reads at most one byte beyond the limit, so that a file that grows while
  // it is read (or one whose size the system does not tell, as some virtual
  // files) is still refused rather than read without end.
  std::string text;
  text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 14];
  int reason = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      reason = errno;
      break;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > static_cast<std::size_t>(kMaxFileBytes)) break;
  }
  ::close(fd);
  if (reason != 0) {
    return ReadError{path, 0, std::string("cannot read the file (") + std::strerror(reason) + ")"};
  }
  if (text.size() > static_cast<std::size_t>(kMaxFileBytes)) return tooLarge(path);
  // Some editors save "Unicode" text as UTF-16, whose byte-order mark tells it.
  if (text.rfind("\xFF\xFE", 0) == 0 || text.rfind("\xFE\xFF", 0) == 0) {
    return ReadError{path, 0,
                     "cannot read the file (UTF-16 text; save it as plain ASCII or UTF-8 text)"};
  }
  if (recorded != nullptr) recorded->push_back({path, text});
  reader = fromText(path, std::move(text));
  return std::nullopt;
}

FreeFormatReader FreeFormatReader::fromText(std::string name, std::string text) {
  FreeFormatReader r;
  r.name_ = std::move(name);
  // Editors on some systems start a UTF-8 file with a byte-order mark; it is
  // not part of the first value.
  std::size_t start = text.rfind(kByteOrderMark, 0) == 0 ? kByteOrderMark.size() : 0;
  // A line ends at LF, at CR LF, or at a CR alone (old Mac text).
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    r.lines_.emplace_back(text, start, end - start);
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return r;
}

std::optional<ReadError> FreeFormatReader::read(std::initializer_list<ReadTarget> targets) {
  std::vector<std::string_view>& fields = fields_;
  std::size_t used = 0;
  bool haveLine = false;
  for (const ReadTarget& target : targets) {
    while (!haveLine || used == fields.size()) {
      if (line_ >= static_cast<int>(lines_.size())) {
        return ReadError{
            name_, line_ + 1,
            std::string("expected ") + kindName(target) + ", found the end of the file"};
      }
      splitFields(lines_[static_cast<std::size_t>(line_)], fields);
      ++line_;
      used = 0;
      haveLine = true;
    }
    std::string_view field = fields[used++];
    std::string why = std::holds_alternative<int*>(target)
                          ? parseInteger(field, *std::get<int*>(target))
                          : parseReal(field, *std::get<double*>(target));
    if (!why.empty()) return ReadError{name_, line_, why};
  }
  // A request with nothing to read still consumes one line.
  if (!haveLine && line_ < static_cast<int>(lines_.size())) ++line_;
  return std::nullopt;
}

std::string formatInteger(int value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%12d", value);
  return buf;
}

std::string formatReal(double value) {
  char buf[64];
  if (value != value) {
    std::snprintf(buf, sizeof buf, "%22s", "NaN");
    return buf;
  }
  if (value == std::numeric_limits<double>::infinity() ||
      value == -std::numeric_limits<double>::infinity()) {
    std::snprintf(buf, sizeof buf, "%22s", value > 0 ? "Infinity" : "-Infinity");
    return buf;
  }
  // Round to 15 significant digits first; the decimal exponent of the rounded
  // value decides the form, so a value that rounds up to 0.1 or 1e15 is
  // printed in the form of its printed digits.
  char sci[64];
  std::snprintf(sci, sizeof sci, "%.14E", value);
  const char* e = std::strchr(sci, 'E');
  int exponent = std::atoi(e + 1);
  if (value != 0.0 && exponent >= -1 && exponent <= 14) {
    char fixed[64];
    std::snprintf(fixed, sizeof fixed, "%.*f", 14 - exponent, value);
    if (exponent == 14) std::strcat(fixed, ".");
    std::snprintf(buf, sizeof buf, "%22s", fixed);
  } else {
    char mant[32];
    std::size_t len = static_cast<std::size_t>(e - sci);
    std::memcpy(mant, sci, len);
    mant[len] = '\0';
    std::snprintf(buf, sizeof buf, "%sE%+04d", mant, exponent);
    char padded[64];
    std::snprintf(padded, sizeof padded, "%22s", buf);
    return padded;
  }
  return buf;
}

std::string record(std::initializer_list<WriteItem> items) {
  std::string line = " ";
  bool first = true;
  for (const WriteItem& item : items) {
    if (!first) line += ' ';
    first = false;
    if (const auto* text = std::get_if<std::string_view>(&item)) {
      line.append(*text);
    } else if (const auto* i = std::get_if<int>(&item)) {
      line += formatInteger(*i);
    } else {
      line += formatReal(std::get<double>(item));
    }
  }
  return line;
}

void writeLine(std::initializer_list<WriteItem> items) {
  std::string line = record(items);
  line += '\n';
  writeConsole(line);
}

}  // namespace vrfb::io
