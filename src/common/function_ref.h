// FunctionRef<R(Args...)>: a non-owning reference to any callable, for the
// routines that numerical components take from their callers (residual,
// Jacobian, root functions). It never allocates, costs one indirect call, and
// may be null (a routine that is never called may be passed as nullptr).
//
// Arguments are handed to the callable as lvalues, so a callable may take a
// scalar by value, by const reference or by non-const reference.
// The referenced callable must outlive the FunctionRef; passing a lambda
// directly in the call expression of the routine that uses it is fine.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace vrfb {

template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  constexpr FunctionRef() noexcept = default;
  constexpr FunctionRef(std::nullptr_t) noexcept {}

  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
             std::is_invocable_v<F&, Args&...>)
  FunctionRef(F&& f) noexcept  // NOLINT: implicit by design
  {
    using Fn = std::remove_reference_t<F>;
    if constexpr (std::is_function_v<Fn>) {
      // A function named directly: keep its address.
      obj_ = reinterpret_cast<void*>(&f);
      call_ = [](void* obj, Args... args) -> R {
        return static_cast<R>(reinterpret_cast<Fn*>(obj)(args...));
      };
    } else {
      if constexpr (std::is_pointer_v<Fn>) {
        if (f == nullptr) return;
      }
      obj_ = const_cast<void*>(static_cast<const void*>(std::addressof(f)));
      call_ = [](void* obj, Args... args) -> R {
        return static_cast<R>((*static_cast<Fn*>(obj))(args...));
      };
    }
  }

  explicit operator bool() const noexcept { return call_ != nullptr; }

  R operator()(Args... args) const { return call_(obj_, args...); }

 private:
  void* obj_ = nullptr;
  R (*call_)(void*, Args...) = nullptr;
};

}  // namespace vrfb
