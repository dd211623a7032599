#include "linalg/blas.h"

#include <cblas.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/fork_locks.h"

namespace brontel::linalg::blas {
namespace {

// The gate of the library calls. OpenBLAS stops its threads in its own fork handler and in its
// library destructor at process exit, and unmaps its buffers at exit; a call running meanwhile on
// another thread (a daemon thread with the interpreter lock released) hangs in it or reads freed
// memory. So every call counts itself in flight; fork() (through the module's fork handlers, whose
// prepare step runs before the library's) and an exit handler (which runs before any library
// destructor) close the gate and wait for the calls in flight. A call that arrives while the gate
// is closed waits for it to open: after fork(), or never at exit, where the process ends around
// it. No allocation and no other lock is taken while a call is in flight.
//
// The library itself may end the process from inside a call (exit(1) when it cannot map a work
// buffer). That exit runs the handler on the thread whose call never returns: it closes the gate
// and waits for no call, neither its own nor another's, which may be waiting for a lock the ending
// call holds.
thread_local int t_calls = 0;  // this thread's calls in flight

class BlasGate {
public:
    void enter() {
        for (;;) {
            const int64_t n = in_flight_.fetch_add(1) + 1;
            const int s = state_.load();
            if (s == kOpen) [[likely]] {
                for (int64_t p = peak_.load(); p < n && !peak_.compare_exchange_weak(p, n);) {
                }
                ++t_calls;
                return;
            }
            uncount();
            state_.wait(s);
        }
    }
    void leave() {
        --t_calls;
        uncount();
    }
    // Whether a call entering now would be one more at once than ever before: OpenBLAS keeps each
    // work buffer it maps for the next call, so only such a call may make it map another.
    bool beyond_peak() const { return in_flight_.load() >= peak_.load(); }
    // As a fork lock.
    void lock() { close(kFork, true); }
    void unlock() {
        int s = kFork;
        if (state_.compare_exchange_strong(s, kOpen)) state_.notify_all();
    }
    void close_for_exit() { close(kExit, t_calls == 0); }

private:
    static constexpr int kOpen = 0, kFork = 1, kExit = 2;
    void uncount() {
        if (in_flight_.fetch_sub(1) == 1 && state_.load() != kOpen) in_flight_.notify_all();
    }
    void close(int to, bool wait) {
        int s = state_.load();
        while (s != kExit && !state_.compare_exchange_weak(s, to)) {
        }
        if (!wait) return;
        for (int64_t n = in_flight_.load(); n != 0; n = in_flight_.load()) in_flight_.wait(n);
    }
    std::atomic<int64_t> in_flight_{0};
    std::atomic<int64_t> peak_{0};  // the most calls ever in flight at once
    std::atomic<int> state_{kOpen};
};

BlasGate g_gate;  // never destroyed before the exit handler has run: it has no destructor to run
const ForkLock g_gate_fork(g_gate);
const int g_gate_exit = std::atexit([] { g_gate.close_for_exit(); });

struct InFlight {
    InFlight() { g_gate.enter(); }
    ~InFlight() { g_gate.leave(); }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
};

// OpenBLAS ends the process when it cannot map a work buffer (32 MiB in its x86-64 builds; a
// threaded product also allocates some working memory besides). A product that surely takes one
// (more than 100^3 multiply-adds: smaller ones may run in the library's small-matrix kernels,
// which take none) and may need a new one first tries to map the same room, so that the failure
// is a MemoryError of its own. Where a buffer the library keeps is reused no check is made, so a
// full address space never refuses a product that would have run.
constexpr size_t kWorkBufferBytes = (size_t(32) << 20) + (size_t(1) << 20);
constexpr double kSmallProduct = 1e6;

Status room_for_work_buffer(int64_t m, int64_t n, int64_t k) {
    if (m <= 1 || n <= 1 || (double)m * (double)n * (double)k <= kSmallProduct || !g_gate.beyond_peak()) return {};
    void* p = mmap(nullptr, kWorkBufferBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return ErrorValue(PyExc_MemoryError, "cannot allocate the 32 MiB work buffer OpenBLAS needs for a matrix product");
    munmap(p, kWorkBufferBytes);
    return {};
}

enum class Mode : unsigned char { NoTrans, Trans, Gather };

// A 2-D operand: element (i, j) at p[i * rs + j * cs]. Never empty.
struct Operand {
    const double* p;
    int64_t rows, cols, rs, cs;
    Mode mode;
};

// A length-1 axis may carry any stride: it is never stepped along.
Operand classify(const View& v, const BlasLimits& lim) {
    Operand o{v.base, v.shape[0], v.shape[1], v.strides[0], v.strides[1], Mode::Gather};
    if ((o.cols == 1 || o.cs == 1) && (o.rows == 1 || (o.rs >= o.cols && o.rs <= lim.max_ld)))
        o.mode = Mode::NoTrans;
    else if ((o.rows == 1 || o.rs == 1) && (o.cols == 1 || (o.cs >= o.rows && o.cs <= lim.max_ld)))
        o.mode = Mode::Trans;
    return o;
}

// Rows [i0, i0 + r) and columns [j0, j0 + c) of an operand as the library reads them. A gathered
// block is copied row-major into `buf` unless it is the block already there.
struct Block {
    const double* p;
    int64_t ld;
    CBLAS_TRANSPOSE t;
};

class BlockReader {
public:
    explicit BlockReader(Operand o) : o_(o) {}

    // Room for the largest block of a gathered operand.
    Status reserve(int64_t max_rows, int64_t max_cols) {
        if (o_.mode != Mode::Gather) return {};
        buf_ = Storage::allocate((size_t)(max_rows * max_cols));
        if (!buf_.ptr()) return scratch_allocation_error((uint64_t)(max_rows * max_cols));
        return {};
    }

    Block block(int64_t i0, int64_t r, int64_t j0, int64_t c) {
        const double* p = o_.p + i0 * o_.rs + j0 * o_.cs;
        switch (o_.mode) {
            case Mode::NoTrans:
                return {p, r == 1 ? std::max<int64_t>(c, 1) : o_.rs, CblasNoTrans};
            case Mode::Trans:
                return {p, c == 1 ? std::max<int64_t>(r, 1) : o_.cs, CblasTrans};
            case Mode::Gather:
                break;
        }
        double* out = buf_.ptr();
        if (i0 != held_i_ || j0 != held_j_ || r != held_r_ || c != held_c_) {
            for (int64_t i = 0; i < r; ++i) {
                const double* row = p + i * o_.rs;
                double* dst = out + i * c;
                if (o_.cs == 1) {
                    std::memcpy(dst, row, (size_t)c * sizeof(double));
                } else {
                    for (int64_t j = 0; j < c; ++j) dst[j] = row[j * o_.cs];
                }
            }
            held_i_ = i0, held_j_ = j0, held_r_ = r, held_c_ = c;
        }
        return {out, c, CblasNoTrans};
    }

private:
    Operand o_;
    Storage buf_;
    int64_t held_i_ = -1, held_j_ = -1, held_r_ = -1, held_c_ = -1;
};

// A vector with an increment the library accepts: its own stride when that is 1 .. max_ld,
// otherwise a gathered copy.
struct Vector {
    const double* p = nullptr;
    int64_t inc = 1;
    Storage copy;
};

Status vector_of(const View& v, const BlasLimits& lim, Vector& out) {
    const int64_t n = v.shape[0], s = v.strides[0];
    out.p = v.base;
    if (n <= 1) return {};
    if (s >= 1 && s <= lim.max_ld) {
        out.inc = s;
        return {};
    }
    out.copy = Storage::allocate((size_t)n);
    if (!out.copy.ptr()) return scratch_allocation_error((uint64_t)n);
    for (int64_t i = 0; i < n; ++i) out.copy.ptr()[i] = v.base[i * s];
    out.p = out.copy.ptr();
    return {};
}

int bi(int64_t v) { return (int)v; }  // every count passed is at most max_ld

}  // namespace

View transposed(const View& v) {
    View t;
    t.base = v.base;
    t.shape = Shape{v.shape[1], v.shape[0]};
    t.strides = Strides{v.strides[1], v.strides[0]};
    return t;
}

Status gemm(const View& a, const View& b, double* c, const BlasLimits& lim) {
    const int64_t m = a.shape[0], k = a.shape[1], n = b.shape[1];
    if (m == 0 || n == 0) return {};
    if (k == 0) {
        std::fill_n(c, m * n, 0.0);
        return {};
    }
    const int64_t step = lim.max_count;
    // A row of c longer than any leading dimension: the rows are computed one at a time.
    const int64_t mstep = (m > 1 && n > lim.max_ld) ? 1 : step;
    BlockReader ra(classify(a, lim)), rb(classify(b, lim));
    BR_TRY(ra.reserve(std::min(m, mstep), std::min(k, step)));
    BR_TRY(rb.reserve(std::min(k, step), std::min(n, step)));
    BR_TRY(room_for_work_buffer(std::min(m, mstep), std::min(n, step), std::min(k, step)));
    InFlight counted;
    for (int64_t i0 = 0; i0 < m; i0 += mstep) {
        const int64_t mb = std::min(mstep, m - i0);
        for (int64_t j0 = 0; j0 < n; j0 += step) {
            const int64_t nb = std::min(step, n - j0);
            double* cb = c + i0 * n + j0;
            const int64_t ldc = mb == 1 ? nb : n;
            for (int64_t p0 = 0; p0 < k; p0 += step) {
                const int64_t kb = std::min(step, k - p0);
                Block x = ra.block(i0, mb, p0, kb);
                Block y = rb.block(p0, kb, j0, nb);
                scipy_cblas_dgemm(CblasRowMajor, x.t, y.t, bi(mb), bi(nb), bi(kb), 1.0, x.p, bi(x.ld), y.p, bi(y.ld),
                                  p0 == 0 ? 0.0 : 1.0, cb, bi(ldc));
            }
        }
    }
    return {};
}

Status gemv(const View& a, const View& x, double* y, const BlasLimits& lim) {
    const int64_t m = a.shape[0], k = a.shape[1];
    if (m == 0) return {};
    if (k == 0) {
        std::fill_n(y, m, 0.0);
        return {};
    }
    const int64_t step = lim.max_count;
    BlockReader ra(classify(a, lim));
    BR_TRY(ra.reserve(std::min(m, step), std::min(k, step)));
    Vector v;
    BR_TRY(vector_of(x, lim, v));
    InFlight counted;
    for (int64_t i0 = 0; i0 < m; i0 += step) {
        const int64_t mb = std::min(step, m - i0);
        for (int64_t p0 = 0; p0 < k; p0 += step) {
            const int64_t kb = std::min(step, k - p0);
            Block blk = ra.block(i0, mb, p0, kb);
            const double beta = p0 == 0 ? 0.0 : 1.0;
            const double* xp = v.p + p0 * v.inc;
            // A transposed block is stored as kb rows of mb elements.
            if (blk.t == CblasNoTrans)
                scipy_cblas_dgemv(CblasRowMajor, CblasNoTrans, bi(mb), bi(kb), 1.0, blk.p, bi(blk.ld), xp, bi(v.inc),
                                  beta, y + i0, 1);
            else
                scipy_cblas_dgemv(CblasRowMajor, CblasTrans, bi(kb), bi(mb), 1.0, blk.p, bi(blk.ld), xp, bi(v.inc),
                                  beta, y + i0, 1);
        }
    }
    return {};
}

Result<double> dot(const View& x, const View& y, const BlasLimits& lim) {
    const int64_t n = x.shape[0];
    Vector u, v;
    BR_TRY(vector_of(x, lim, u));
    BR_TRY(vector_of(y, lim, v));
    InFlight counted;
    double total = 0.0;
    for (int64_t p0 = 0; p0 < n; p0 += lim.max_count) {
        const int64_t nb = std::min(lim.max_count, n - p0);
        double part = scipy_cblas_ddot(bi(nb), u.p + p0 * u.inc, bi(u.inc), v.p + p0 * v.inc, bi(v.inc));
        total = p0 == 0 ? part : total + part;
    }
    return total;
}

}  // namespace brontel::linalg::blas
