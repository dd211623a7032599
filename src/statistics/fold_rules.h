// Lane rules of the axis reductions (see lanes.h for their form).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace brontel::stats {

inline constexpr double kQuietNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// Product from 1.0 in increasing j.
struct Prod {
    using State = double;
    State start(int64_t) const { return 1.0; }
    void step(State& s, double x, int64_t) const { s = s * x; }
    double finish(State s, int64_t) const { return s; }
};

// The first index of the largest (smallest) element, by strict comparison from -inf (+inf): NaN
// never becomes the best, and a lane with nothing beyond the start value gives 0.
template <bool Max>
struct FirstArgExtreme {
    struct State {
        double best, index;
    };
    State start(int64_t) const { return {Max ? -kInf : kInf, 0.0}; }
    void step(State& s, double x, int64_t j) const {
        if (Max ? x > s.best : x < s.best) {
            s.best = x;
            s.index = (double)j;
        }
    }
    double finish(const State& s, int64_t) const { return s.index; }
};

// NaN-ignoring lane rules.
struct NanSum {
    using State = double;
    State start(int64_t) const { return 0.0; }
    void step(State& s, double x, int64_t) const { s = x != x ? s : s + x; }
    double finish(State s, int64_t) const { return s; }
};

struct NanProd {
    using State = double;
    State start(int64_t) const { return 1.0; }
    void step(State& s, double x, int64_t) const { s = x != x ? s : s * x; }
    double finish(State s, int64_t) const { return s; }
};

// The first non-NaN element, then each one strictly greater (less): of equal values the first
// stays, also of +0.0 and -0.0. NaN when the lane holds no number.
template <bool Max>
struct NanExtreme {
    using State = double;
    State start(int64_t) const { return kQuietNaN; }
    void step(State& m, double x, int64_t) const {
        if (x == x && (m != m || (Max ? x > m : x < m))) m = x;
    }
    double finish(State m, int64_t) const { return m; }
};

struct NanMean {
    struct State {
        double s;
        uint64_t n;
    };
    State start(int64_t) const { return {0.0, 0}; }
    void step(State& st, double x, int64_t) const {
        if (x == x) {
            st.s = st.s + x;
            ++st.n;
        }
    }
    double finish(const State& st, int64_t) const { return st.n == 0 ? kQuietNaN : st.s / (double)st.n; }
};

// Two passes over the lane: the mean of its numbers, then their squared deviations; NaN when
// the lane holds no more numbers than ddof.
struct NanVar {
    uint64_t ddof;
    double lane(const double* p, int64_t len, int64_t stride, int64_t) const {
        double s = 0.0;
        uint64_t n = 0;
        for (int64_t j = 0; j < len; ++j) {
            const double x = p[j * stride];
            if (x == x) {
                s = s + x;
                ++n;
            }
        }
        if (n <= ddof) return kQuietNaN;
        const double mean = s / (double)n;
        double q = 0.0;
        for (int64_t j = 0; j < len; ++j) {
            const double x = p[j * stride];
            if (x == x) {
                const double d = x - mean;
                q = d * d + q;
            }
        }
        return q / (double)(n - ddof);
    }
};

// The first position of the largest (smallest) number; 0 when the lane holds none.
template <bool Max>
struct NanArgExtreme {
    struct State {
        double best, pos;
        bool found;
    };
    State start(int64_t) const { return {0.0, 0.0, false}; }
    void step(State& s, double x, int64_t j) const {
        if (x != x) return;
        if (!s.found || (Max ? x > s.best : x < s.best)) {
            s.best = x;
            s.pos = (double)j;
        }
        s.found = true;
    }
    double finish(const State& s, int64_t) const { return s.pos; }
};

}  // namespace brontel::stats
