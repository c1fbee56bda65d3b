// One-based views over caller-owned storage, so that code reads like the
// formulas it implements: v(1) is the first element, A(i, j) the element in
// row i and column j of a matrix stored column by column with leading
// dimension ld. The views own nothing and never allocate.
#pragma once

#include <cassert>
#include <cstddef>

namespace vrfb {

// Vector view: element k of the formula is p[k-1].
template <class T>
class Vec1 {
 public:
  constexpr Vec1() = default;
  constexpr explicit Vec1(T* p) : p_(p) {}
  constexpr T& operator()(int k) const { return p_[k - 1]; }
  // Address of element k, for handing a sub-vector to a kernel.
  constexpr T* at(int k) const { return p_ + (k - 1); }
  constexpr T* data() const { return p_; }

 private:
  T* p_ = nullptr;
};

// Column-major matrix view with leading dimension ld: A(i, j) = p[(i-1) + (j-1)*ld].
template <class T>
class Mat1 {
 public:
  constexpr Mat1() = default;
  constexpr Mat1(T* p, int ld) : p_(p), ld_(ld) {}
  constexpr T& operator()(int i, int j) const {
    return p_[(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * ld_];
  }
  // Address of element (i, j): the start of a column segment for a kernel.
  constexpr T* at(int i, int j) const { return &(*this)(i, j); }
  constexpr T* data() const { return p_; }
  constexpr int ld() const { return ld_; }

 private:
  T* p_ = nullptr;
  int ld_ = 0;
};

template <class T> Vec1(T*) -> Vec1<T>;
template <class T> Mat1(T*, int) -> Mat1<T>;

}  // namespace vrfb
