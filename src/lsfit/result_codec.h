// The results of the fitting numerics as bytes and back, for a task that
// ran in another process (task_spreader.h): a fit (with its trace) and the
// points and ends of a profile walk. Numbers go as their bytes (a double's
// eight, an int as eight), a text or a list as its length and then its
// items, so a result reads back as the same bits. One list of fields per
// record serves both ways (ByteWriter and ByteReader take the same calls),
// so the two cannot drift apart. ByteReader says whether everything read
// was there; reading past the end gives zeros and fails.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "lsfit/least_squares.h"
#include "lsfit/profile.h"

namespace vrfb::lsfit {

class ByteWriter {
 public:
  void item(double v) { raw(&v, sizeof v); }
  void item(long long v) { raw(&v, sizeof v); }
  void item(int v) { item(static_cast<long long>(v)); }
  void item(bool v) { item(static_cast<long long>(v)); }
  template <class E>
    requires std::is_enum_v<E>
  void item(E v) {
    item(static_cast<long long>(v));
  }
  void item(const std::string& v);
  void item(const std::vector<double>& v);
  void item(const std::optional<double>& v);
  // A list of records, each by `fields(writer, record)`.
  template <class T, class Fields>
  void list(const std::vector<T>& v, Fields fields) {
    item(static_cast<long long>(v.size()));
    for (const T& x : v) fields(*this, x);
  }

  const std::string& bytes() const { return bytes_; }

 private:
  void raw(const void* p, std::size_t n) { bytes_.append(static_cast<const char*>(p), n); }
  std::string bytes_;
};

class ByteReader {
 public:
  explicit ByteReader(const std::string& bytes) : bytes_(bytes) {}

  void item(double& v) { raw(&v, sizeof v); }
  void item(long long& v) { raw(&v, sizeof v); }
  void item(int& v);
  void item(bool& v);
  template <class E>
    requires std::is_enum_v<E>
  void item(E& v) {
    long long n = 0;
    item(n);
    v = static_cast<E>(n);
  }
  void item(std::string& v);
  void item(std::vector<double>& v);
  void item(std::optional<double>& v);
  template <class T, class Fields>
  void list(std::vector<T>& v, Fields fields) {
    v.resize(length(kLeastItemBytes));
    for (T& x : v) fields(*this, x);
  }

  // Everything read was there, and nothing is left over.
  bool complete() const { return ok_ && at_ == bytes_.size(); }

 private:
  // The least bytes an item of a list takes: its first number.
  static constexpr std::size_t kLeastItemBytes = 8;
  // A list's length that fits in what is left, each item at least `itemBytes`.
  std::size_t length(std::size_t itemBytes);
  void raw(void* p, std::size_t n);
  const std::string& bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// A record's fields written, or read, in order.
void fields(ByteWriter& w, const FitResult& fit);
void fields(ByteReader& r, FitResult& fit);
void fields(ByteWriter& w, const std::vector<ProfilePoint>& points);
void fields(ByteReader& r, std::vector<ProfilePoint>& points);
void fields(ByteWriter& w, const ProfileEnd& end);
void fields(ByteReader& r, ProfileEnd& end);

// A fit as bytes, and back; false when the bytes are not a fit's.
std::string encodeFit(const FitResult& fit);
bool decodeFit(const std::string& bytes, FitResult& fit);

}  // namespace vrfb::lsfit
