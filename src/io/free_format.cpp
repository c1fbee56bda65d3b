#include "io/free_format.h"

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

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == ','; }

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

// A field as it may appear in a one-line message: at most 40 bytes, and
// every byte outside printable ASCII written as \xNN, so that a binary or
// UTF-16 file (whose zero bytes would end a C string) gives a readable line.
std::string quoted(std::string_view field) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string q = "\"";
  for (char c : field.substr(0, 40)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      q += c;
    } else {
      q += "\\x";
      q += kHex[byte >> 4];
      q += kHex[byte & 0xF];
    }
  }
  if (field.size() > 40) q += "...";
  q += '"';
  return q;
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
  if (ec == std::errc::result_out_of_range) return bad + " (out of range)";
  if (ec != std::errc() || ptr != buf + n) return bad;
  return {};
}

const char* kindName(const ReadTarget& t) {
  return std::holds_alternative<int*>(t) ? "an integer" : "a real number";
}

}  // namespace

std::string ReadError::text() const {
  std::string s = "\"" + file + "\"";
  if (line > 0) s += ", line " + std::to_string(line);
  s += ": " + message;
  return s;
}

std::optional<ReadError> FreeFormatReader::open(const std::string& path, FreeFormatReader& reader) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    return ReadError{path, 0, std::string("cannot open the file (") + std::strerror(errno) + ")"};
  }
  // A folder opens like a file but fails on the first read (EISDIR): that,
  // and any other read failure, is reported rather than taken as an empty file.
  std::string text;
  char buffer[1 << 14];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
  const bool failed = std::ferror(in) != 0;
  const int reason = errno;
  std::fclose(in);
  if (failed) {
    return ReadError{path, 0, std::string("cannot read the file (") + std::strerror(reason) + ")"};
  }
  // Some editors save "Unicode" text as UTF-16, whose byte-order mark tells it.
  if (text.rfind("\xFF\xFE", 0) == 0 || text.rfind("\xFE\xFF", 0) == 0) {
    return ReadError{path, 0,
                     "cannot read the file (UTF-16 text; save it as plain ASCII or UTF-8 text)"};
  }
  reader = fromText(path, std::move(text));
  return std::nullopt;
}

FreeFormatReader FreeFormatReader::fromText(std::string name, std::string text) {
  FreeFormatReader r;
  r.name_ = std::move(name);
  // Editors on some systems start a UTF-8 file with a byte-order mark; it is
  // not part of the first value.
  std::size_t start = text.rfind(kByteOrderMark, 0) == 0 ? kByteOrderMark.size() : 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    r.lines_.emplace_back(text, start, end - start);
    start = end + 1;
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
