// A non-owning reference to a callable, cheap to pass to the worker pool.
#pragma once

#include <type_traits>
#include <utility>

namespace brontel {

template <class Sig>
class FunctionRef;

template <class R, class... A>
class FunctionRef<R(A...)> {
public:
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, A...>)
    FunctionRef(F&& f) : obj_((void*)std::addressof(f)), call_([](void* o, A... a) -> R {
                             return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
                         }) {}
    R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

private:
    void* obj_;
    R (*call_)(void*, A...);
};

}  // namespace brontel
