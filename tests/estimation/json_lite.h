// A small JSON reader for the reference solution the tests compare with:
// objects, arrays, numbers, strings, true, false, null. Throws on malformed
// input (a test failure, never a program path).
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vrfb::test {

// Parses JSON text by recursive descent into a tree of Json nodes, where kind tells which of the
// value members is meaningful. parse hands one shared position through the private helpers, and
// each helper leaves it just past what it consumed. The accessors that look up a key or an index
// do not check kind; a lookup that finds nothing throws.
struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  double number = 0;
  bool boolean = false;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  const Json& operator[](const std::string& key) const {
    auto it = fields.find(key);
    if (it == fields.end()) throw std::runtime_error("no field " + key);
    return it->second;
  }
  const Json& operator[](std::size_t i) const { return items.at(i); }
  // Scalars and strings have no fields, so they report 0.
  std::size_t size() const { return kind == Array ? items.size() : fields.size(); }
  // Items that are not numbers contribute 0, the default of number.
  std::vector<double> numbers() const {
    std::vector<double> v;
    for (const Json& j : items) v.push_back(j.number);
    return v;
  }

  static Json parse(const std::string& s) {
    std::size_t pos = 0;
    Json j = value(s, pos);
    skip(s, pos);
    if (pos != s.size()) throw std::runtime_error("trailing text in JSON");
    return j;
  }

 private:
  static void skip(const std::string& s, std::size_t& pos) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\n' || s[pos] == '\r' || s[pos] == '\t'))
      ++pos;
  }
  static void expect(const std::string& s, std::size_t& pos, char c) {
    skip(s, pos);
    if (pos >= s.size() || s[pos] != c) throw std::runtime_error(std::string("expected ") + c);
    ++pos;
  }
  static std::string string(const std::string& s, std::size_t& pos) {
    expect(s, pos, '"');
    std::string out;
    while (pos < s.size() && s[pos] != '"') {
      if (s[pos] == '\\') {
        ++pos;
        const char c = s.at(pos);
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c;  // enough for the reference file
        if (c == 'u') pos += 4;
      } else {
        out += s[pos];
      }
      ++pos;
    }
    // Running out of text before a closing quote also ends the loop, and then throws here.
    expect(s, pos, '"');
    return out;
  }
  static Json value(const std::string& s, std::size_t& pos) {
    skip(s, pos);
    Json j;
    if (pos >= s.size()) throw std::runtime_error("unexpected end of JSON");
    const char c = s[pos];
    if (c == '{') {
      j.kind = Object;
      ++pos;
      skip(s, pos);
      // An empty object must be caught before the loop, which demands a key first; at() throws if
      // the text ends here.
      if (s.at(pos) == '}') return ++pos, j;
      for (;;) {
        std::string key = string(s, pos);
        expect(s, pos, ':');
        j.fields[key] = value(s, pos);
        skip(s, pos);
        // The loop then needs another key, so a comma right before the closing brace throws.
        if (s.at(pos) == ',') { ++pos; continue; }
        expect(s, pos, '}');
        return j;
      }
    }
    if (c == '[') {
      j.kind = Array;
      ++pos;
      skip(s, pos);
      if (s.at(pos) == ']') return ++pos, j;
      for (;;) {
        j.items.push_back(value(s, pos));
        skip(s, pos);
        if (s.at(pos) == ',') { ++pos; continue; }
        expect(s, pos, ']');
        return j;
      }
    }
    if (c == '"') {
      j.kind = String;
      j.text = string(s, pos);
      return j;
    }
    for (const char* word : {"true", "false", "null"}) {
      // compare cuts its range at the end of the text, so a remainder shorter than the word simply
      // differs.
      if (s.compare(pos, std::char_traits<char>::length(word), word) == 0) {
        pos += std::char_traits<char>::length(word);
        j.kind = word[0] == 'n' ? Null : Bool;
        j.boolean = word[0] == 't';
        return j;
      }
    }
    char* end = nullptr;
    j.kind = Number;
    // strtod stops at the first character it cannot use: on "12.5, 3" end lands on the comma, and
    // pos moves there. If end has not moved, there was no number.
    j.number = std::strtod(s.c_str() + pos, &end);
    if (end == s.c_str() + pos) throw std::runtime_error("bad JSON value");
    pos = static_cast<std::size_t>(end - s.c_str());
    return j;
  }
};

}  // namespace vrfb::test
