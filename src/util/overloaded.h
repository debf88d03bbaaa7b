#pragma once
// A visitor made of lambdas, one per alternative of a std::variant.

namespace qmrx {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace qmrx
