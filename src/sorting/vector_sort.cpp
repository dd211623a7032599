#include "sorting/vector_sort.h"

#include <algorithm>

#include "sorting/radix_pool.h"

namespace brontel::sorting {

namespace vsort {
#if defined(__x86_64__)
void sort_avx512(int64_t* v, int64_t* scratch, size_t n);
void sort_to_avx512(int64_t* src, int64_t* dst, size_t n);
void sort_avx2(int64_t* v, int64_t* scratch, size_t n);
void sort_to_avx2(int64_t* src, int64_t* dst, size_t n);
#endif
void sort_scalar(int64_t* v, int64_t*, size_t n) { std::sort(v, v + n); }
void sort_to_scalar(int64_t* src, int64_t* dst, size_t n) {
    std::sort(src, src + n);
    std::copy(src, src + n, dst);
}
}  // namespace vsort

namespace {

struct Sorts {
    void (*in_place)(int64_t*, int64_t*, size_t);
    void (*to)(int64_t*, int64_t*, size_t);
};

Sorts pick() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw"))
        return {vsort::sort_avx512, vsort::sort_to_avx512};
    if (__builtin_cpu_supports("avx2")) return {vsort::sort_avx2, vsort::sort_to_avx2};
#endif
    return {vsort::sort_scalar, vsort::sort_to_scalar};
}

const Sorts& sorts() {
    static const Sorts s = pick();
    return s;
}

struct UnsignedOrder {
    uint64_t operator()(int64_t x) const { return static_cast<uint64_t>(x) ^ (uint64_t{1} << 63); }
};

}  // namespace

void sort_int64(int64_t* v, int64_t* scratch, size_t n) { sorts().in_place(v, scratch, n); }

void sort_int64_to(int64_t* src, int64_t* dst, size_t n) { sorts().to(src, dst, n); }

Status sort_int64_pooled(int64_t* v, int64_t* scratch, size_t n) {
    if (n < kPooledSortMin) {
        sort_int64(v, scratch, n);
        return {};
    }
    BR_ASSIGN(pool::PoolHandle h, pool::global_pool());
    const auto to = sorts().to;
    detail::deal_and_sort(*h, v, scratch, n, UnsignedOrder{}, [to](int64_t* src, int64_t* dst, size_t len) {
        to(src, dst, len);
    });
    return {};
}

}  // namespace brontel::sorting
