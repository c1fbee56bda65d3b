/*
 * Turns fit results and profile records into a flat byte string and back. One field list per
 * record, templated on writer or reader, serves both directions, so the order written is the order
 * read; nothing in the bytes names a field. A read that fails clears a flag and yields zeros
 * instead of stopping, so a decoder runs through its whole list and reports success once, at the
 * end.
 */
#include "lsfit/result_codec.h"

namespace vrfb::lsfit {

void ByteWriter::item(const std::string& v) {
  item(static_cast<long long>(v.size()));
  bytes_ += v;
}

void ByteWriter::item(const std::vector<double>& v) {
  item(static_cast<long long>(v.size()));
  raw(v.data(), v.size() * sizeof(double));
}

// An empty optional still writes a 0.0, so the reader takes two items in either case.
void ByteWriter::item(const std::optional<double>& v) {
  item(v.has_value());
  item(v.value_or(0.0));
}

void ByteReader::raw(void* p, std::size_t n) {
  if (n == 0) return;  // an empty list: p may be null
  // Compared by subtraction because at_ + n could wrap; at_ never passes the size, so the
  // difference cannot.
  if (!ok_ || bytes_.size() - at_ < n) {
    ok_ = false;
    // Zeroed so that callers convert a defined value even after a failure.
    std::memset(p, 0, n);
    return;
  }
  std::memcpy(p, bytes_.data() + at_, n);
  at_ += n;
}

void ByteReader::item(int& v) {
  long long w = 0;
  item(w);
  v = static_cast<int>(w);
  // Catches a value that does not fit an int: 2^32 + 5 would typically narrow to 5 and differ from
  // w.
  if (w != v) ok_ = false;
}

void ByteReader::item(bool& v) {
  long long w = 0;
  item(w);
  v = w != 0;
  // Anything but 0 or 1 means the bytes are damaged or read out of step.
  if (w != 0 && w != 1) ok_ = false;
}

std::size_t ByteReader::length(std::size_t itemBytes) {
  long long n = 0;
  item(n);
  // Checked before a caller allocates, so a damaged length cannot ask for more than the bytes left
  // could hold. Dividing avoids an overflow of n * itemBytes: with 20 bytes left and 8-byte items,
  // n may be 2 at most.
  if (n < 0 || static_cast<unsigned long long>(n) > (bytes_.size() - at_) / itemBytes) {
    ok_ = false;
    return 0;
  }
  return static_cast<std::size_t>(n);
}

void ByteReader::item(std::string& v) {
  const std::size_t n = length(1);
  // Needs no check of its own, as length(1) has already bounded n by the bytes left.
  v.assign(bytes_, at_, n);
  at_ += n;
}

void ByteReader::item(std::vector<double>& v) {
  v.resize(length(sizeof(double)));
  raw(v.data(), v.size() * sizeof(double));
}

void ByteReader::item(std::optional<double>& v) {
  bool has = false;
  double value = 0;
  item(has);
  item(value);
  v = has ? std::optional<double>(value) : std::nullopt;
}

namespace {

// A field added to one of these records must be added to its list below,
// or a result made in another process arrives without it; the sizes catch
// most such additions (not one that fits into padding).
static_assert(sizeof(FitResult) == 120 && sizeof(IterationRecord) == 72 &&
                  sizeof(ProfilePoint) == 56 && sizeof(ProfileEnd) == 24,
              "a result record changed: bring its list of fields in step, then these sizes");

// The fields of each record, in order, for either direction: Bytes is
// ByteWriter (Record const) or ByteReader.
template <class Bytes, class Record>
void iterationFields(Bytes& b, Record& it) {
  b.item(it.phase);
  b.item(it.iteration);
  b.item(it.accepted);
  b.item(it.objective);
  b.item(it.step);
  b.item(it.trustRadius);
  b.item(it.evaluations);
  b.item(it.x);
}

template <class Bytes, class Record>
void fitFields(Bytes& b, Record& fit) {
  b.item(fit.ok);
  b.item(fit.x);
  b.item(fit.sse);
  b.item(fit.objective);
  b.item(fit.evaluations);
  b.item(fit.iterations);
  b.item(fit.stop);
  b.item(fit.reason);
  // The auto& parameter binds to const records when writing and to mutable ones when reading.
  b.list(fit.trace, [](Bytes& bytes, auto& it) { iterationFields(bytes, it); });
}

template <class Bytes, class Record>
void pointFields(Bytes& b, Record& p) {
  b.item(p.x);
  b.item(p.sse);
  b.item(p.q);
  b.item(p.evaluations);
  b.item(p.fitted);
}

template <class Bytes, class Record>
void endFields(Bytes& b, Record& end) {
  b.item(end.x);
  b.item(end.atBound);
}

}  // namespace

// Overloads on the stream type let a template elsewhere, such as walkFields, call fields() for
// either direction.
void fields(ByteWriter& w, const FitResult& fit) { fitFields(w, fit); }
void fields(ByteReader& r, FitResult& fit) { fitFields(r, fit); }

void fields(ByteWriter& w, const std::vector<ProfilePoint>& points) {
  w.list(points, [](ByteWriter& b, const ProfilePoint& p) { pointFields(b, p); });
}

void fields(ByteReader& r, std::vector<ProfilePoint>& points) {
  r.list(points, [](ByteReader& b, ProfilePoint& p) { pointFields(b, p); });
}

void fields(ByteWriter& w, const ProfileEnd& end) { endFields(w, end); }
void fields(ByteReader& r, ProfileEnd& end) { endFields(r, end); }

std::string encodeFit(const FitResult& fit) {
  ByteWriter w;
  fields(w, fit);
  return w.bytes();
}

bool decodeFit(const std::string& bytes, FitResult& fit) {
  ByteReader r(bytes);
  fields(r, fit);
  // On false, fit may hold a mix of decoded and zeroed fields and must not be used.
  return r.complete();
}

}  // namespace vrfb::lsfit
