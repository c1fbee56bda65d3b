#include "lsfit/result_codec.h"

namespace vrfb::lsfit {

void ByteWriter::put(const std::string& v) {
  put(static_cast<long long>(v.size()));
  bytes_ += v;
}

void ByteWriter::put(const std::vector<double>& v) {
  put(static_cast<long long>(v.size()));
  raw(v.data(), v.size() * sizeof(double));
}

void ByteWriter::put(const std::optional<double>& v) {
  put(v.has_value());
  put(v.value_or(0.0));
}

void ByteReader::raw(void* p, std::size_t n) {
  if (!ok_ || bytes_.size() - at_ < n) {
    ok_ = false;
    std::memset(p, 0, n);
    return;
  }
  std::memcpy(p, bytes_.data() + at_, n);
  at_ += n;
}

void ByteReader::get(int& v) {
  long long w = 0;
  get(w);
  v = static_cast<int>(w);
  if (w != v) ok_ = false;
}

void ByteReader::get(bool& v) {
  long long w = 0;
  get(w);
  v = w != 0;
  if (w != 0 && w != 1) ok_ = false;
}

std::size_t ByteReader::length(std::size_t itemBytes) {
  long long n = 0;
  get(n);
  if (n < 0 || static_cast<unsigned long long>(n) > (bytes_.size() - at_) / itemBytes) {
    ok_ = false;
    return 0;
  }
  return static_cast<std::size_t>(n);
}

void ByteReader::get(std::string& v) {
  const std::size_t n = length(1);
  v.assign(bytes_, at_, n);
  at_ += n;
}

void ByteReader::get(std::vector<double>& v) {
  v.resize(length(sizeof(double)));
  raw(v.data(), v.size() * sizeof(double));
}

void ByteReader::get(std::optional<double>& v) {
  bool has = false;
  double value = 0;
  get(has);
  get(value);
  v = has ? std::optional<double>(value) : std::nullopt;
}

namespace {

// The least bytes an item of a list takes: its first number.
constexpr std::size_t kItemBytes = 8;

void put(ByteWriter& w, const IterationRecord& it) {
  w.put(it.phase);
  w.put(it.iteration);
  w.put(it.accepted);
  w.put(it.objective);
  w.put(it.step);
  w.put(it.trustRadius);
  w.put(it.evaluations);
  w.put(it.x);
}

void get(ByteReader& r, IterationRecord& it) {
  r.get(it.phase);
  r.get(it.iteration);
  r.get(it.accepted);
  r.get(it.objective);
  r.get(it.step);
  r.get(it.trustRadius);
  r.get(it.evaluations);
  r.get(it.x);
}

}  // namespace

void put(ByteWriter& w, const FitResult& fit) {
  w.put(fit.ok);
  w.put(fit.x);
  w.put(fit.sse);
  w.put(fit.objective);
  w.put(fit.evaluations);
  w.put(fit.iterations);
  w.put(static_cast<int>(fit.stop));
  w.put(fit.reason);
  w.put(static_cast<long long>(fit.trace.size()));
  for (const IterationRecord& it : fit.trace) put(w, it);
}

void get(ByteReader& r, FitResult& fit) {
  r.get(fit.ok);
  r.get(fit.x);
  r.get(fit.sse);
  r.get(fit.objective);
  r.get(fit.evaluations);
  r.get(fit.iterations);
  int stop = 0;
  r.get(stop);
  fit.stop = static_cast<StopReason>(stop);
  r.get(fit.reason);
  fit.trace.resize(r.length(kItemBytes));
  for (IterationRecord& it : fit.trace) get(r, it);
}

void put(ByteWriter& w, const std::vector<ProfilePoint>& points) {
  w.put(static_cast<long long>(points.size()));
  for (const ProfilePoint& p : points) {
    w.put(p.x);
    w.put(p.sse);
    w.put(p.q);
    w.put(p.evaluations);
    w.put(p.fitted);
  }
}

void get(ByteReader& r, std::vector<ProfilePoint>& points) {
  points.resize(r.length(kItemBytes));
  for (ProfilePoint& p : points) {
    r.get(p.x);
    r.get(p.sse);
    r.get(p.q);
    r.get(p.evaluations);
    r.get(p.fitted);
  }
}

void put(ByteWriter& w, const ProfileEnd& end) {
  w.put(end.x);
  w.put(end.atBound);
}

void get(ByteReader& r, ProfileEnd& end) {
  r.get(end.x);
  r.get(end.atBound);
}

std::string encodeFit(const FitResult& fit) {
  ByteWriter w;
  put(w, fit);
  return w.bytes();
}

bool decodeFit(const std::string& bytes, FitResult& fit) {
  ByteReader r(bytes);
  get(r, fit);
  return r.complete();
}

}  // namespace vrfb::lsfit
