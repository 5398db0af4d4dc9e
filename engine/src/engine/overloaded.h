#pragma once

// Overloaded: a visitor made of lambdas, one per alternative of a variant (the channel instruments).

namespace velmo::engine {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace velmo::engine
