// The vector types of the lane bodies (GCC's vector extension): W doubles (V), their bits (U),
// the same bits signed (S) and a comparison's mask (M). One home for hypot's and the C library
// maps' bodies.
#pragma once

namespace brontel::math {

template <int W>
struct Lanes;
template <>
struct Lanes<2> {
    typedef double V __attribute__((vector_size(16)));
    typedef unsigned long long U __attribute__((vector_size(16)));
    typedef long long S __attribute__((vector_size(16)));
    using M = decltype(V{} < V{});
};
template <>
struct Lanes<4> {
    typedef double V __attribute__((vector_size(32)));
    typedef unsigned long long U __attribute__((vector_size(32)));
    typedef long long S __attribute__((vector_size(32)));
    using M = decltype(V{} < V{});
};
template <>
struct Lanes<8> {
    typedef double V __attribute__((vector_size(64)));
    typedef unsigned long long U __attribute__((vector_size(64)));
    typedef long long S __attribute__((vector_size(64)));
    using M = decltype(V{} < V{});
};

}  // namespace brontel::math
