// The results of the fitting numerics as bytes and back, for a task that
// ran in another process (task_spreader.h): a fit (with its trace) and the
// points and ends of a profile walk. Numbers go as their bytes (a double's
// eight, an int as eight), a text or a list as its length and then its
// items, so a result reads back as the same bits. ByteReader says whether
// everything read was there; reading past the end gives zeros and fails.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "lsfit/least_squares.h"
#include "lsfit/profile.h"

namespace vrfb::lsfit {

class ByteWriter {
 public:
  void put(double v) { raw(&v, sizeof v); }
  void put(long long v) { raw(&v, sizeof v); }
  void put(int v) { put(static_cast<long long>(v)); }
  void put(bool v) { put(static_cast<long long>(v)); }
  void put(const std::string& v);
  void put(const std::vector<double>& v);
  void put(const std::optional<double>& v);

  const std::string& bytes() const { return bytes_; }

 private:
  void raw(const void* p, std::size_t n) { bytes_.append(static_cast<const char*>(p), n); }
  std::string bytes_;
};

class ByteReader {
 public:
  explicit ByteReader(const std::string& bytes) : bytes_(bytes) {}

  void get(double& v) { raw(&v, sizeof v); }
  void get(long long& v) { raw(&v, sizeof v); }
  void get(int& v);
  void get(bool& v);
  void get(std::string& v);
  void get(std::vector<double>& v);
  void get(std::optional<double>& v);
  // A list's length that fits in what is left (each item at least `itemBytes`).
  std::size_t length(std::size_t itemBytes);

  // Everything read was there, and nothing is left over.
  bool complete() const { return ok_ && at_ == bytes_.size(); }

 private:
  void raw(void* p, std::size_t n);
  const std::string& bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

void put(ByteWriter& w, const FitResult& fit);
void get(ByteReader& r, FitResult& fit);
void put(ByteWriter& w, const std::vector<ProfilePoint>& points);
void get(ByteReader& r, std::vector<ProfilePoint>& points);
void put(ByteWriter& w, const ProfileEnd& end);
void get(ByteReader& r, ProfileEnd& end);

// A fit as bytes, and back; false when the bytes are not a fit's.
std::string encodeFit(const FitResult& fit);
bool decodeFit(const std::string& bytes, FitResult& fit);

}  // namespace vrfb::lsfit
