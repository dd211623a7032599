#include "linalg/blas.h"

#include <cblas.h>
#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/record/fork_locks.h"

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
    // Returns the number of calls in flight, this one included.
    int64_t enter() {
        for (;;) {
            const int64_t n = in_flight_.fetch_add(1) + 1;
            const int s = state_.load();
            if (s == kOpen) [[likely]] {
                ++t_calls;
                return n;
            }
            uncount();
            state_.wait(s);
        }
    }
    void leave() {
        --t_calls;
        uncount();
    }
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
    std::atomic<int> state_{kOpen};
};

BlasGate g_gate;  // never destroyed before the exit handler has run: it has no destructor to run
const ForkLock g_gate_fork(g_gate);
const int g_gate_exit = std::atexit([] { g_gate.close_for_exit(); });

// What OpenBLAS (this build: x86-64, up to 64 threads, its threads started when it is loaded;
// measured on release 0.3.34.481.6, and the build warns on any other) takes when, as seen from
// outside, and what ends the process when it cannot have it (tests/test_limits.py pins each term):
// - A call of level 2 or 3 takes a 32 MiB work buffer for the calling thread from the library's
//   table of buffers: the first free one, mapped when it is first taken and kept mapped for
//   later calls. So a buffer is mapped only by a call made while every mapped one is in use; the
//   threads' own buffers are mapped when the library starts them. When the mapping fails the
//   library ends the process (exit status 1). A gemv takes one only when its two lengths add up
//   to more than 240 (smaller ones work on the stack); a gemm always, unless it runs in the
//   small-matrix kernels, which the library chooses for some products of at most 100^3
//   multiply-adds, by the processor and the transposes. A dot takes none.
// - Products of more than 65536 * 4 multiply-adds may be split over the library's threads; a
//   split gemm mallocs 512 KiB of bookkeeping on every call (and ends the process when it gets
//   none). The first gemm of each thread that runs outside the small kernels has the C library
//   allocate the thread's 140 KiB block of the library's thread-local data, and the C library
//   ends the process when it cannot.
// - The small kernel of a gemm with neither operand transposed mallocs a copy of up to 4 columns
//   of K elements on every call and crashes when it gets none.
// - After fork() the child has none of the library's threads; its first split call starts them
//   (a stack each), and a thread that cannot start ends the process.
// So before each call the module makes sure that the memory the call may take can be had: it
// maps, or mallocs, the same amount and gives it back, and raises MemoryError where it cannot.
// What the library keeps is marked only after a call that surely took it has returned; where a
// call may or may not map the caller's buffer, the module has it mapped at once (a product of a
// 1 x 240 matrix, which surely takes one), so that small products do not check again. A buffer
// for each further call at once is checked on every call. Other threads' allocations between
// the check and the library's own cannot be excluded.
constexpr size_t kWorkBufferBytes = size_t(32) << 20;
constexpr size_t kCheckSlack = size_t(1) << 20;
constexpr size_t kSplitBytes = (size_t(512) + 8) << 10;
constexpr size_t kDriverBytes = size_t(144) << 10;
constexpr double kSmallProduct = 1e6;
constexpr double kSplitProduct = 65536.0 * 4;
constexpr int64_t kStackGemvLengths = 240;
constexpr int64_t kSplitDotLength = 10000;  // dot splits from 10001 elements on

// What the library holds, as far as calls that returned tell. Not part of the gate, which the
// fork child makes anew: mappings are kept across fork().
std::atomic<bool> g_buffer_mapped{false};   // a caller work buffer
thread_local bool t_driver_ready = false;   // this thread has run a gemm outside the small kernels
std::atomic<bool> g_threads_stopped{false}; // a fork child whose split calls must start threads
const int g_threads_fork = pthread_atfork(nullptr, nullptr, [] { g_threads_stopped.store(true); });

// Read-only zeros for the calls that map a buffer or start the threads on purpose.
alignas(64) double g_zeros[kSplitDotLength + 1];

bool can_map(size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    munmap(p, bytes);
    return true;
}

bool can_malloc(size_t bytes) {
    void* p = std::malloc(bytes);
    asm volatile("" : : "r"(p) : "memory");  // a pair the compiler may not drop
    std::free(p);
    return p != nullptr;
}

// The stacks of the library's threads but the caller, as the child's first split call makes them.
size_t thread_stack_bytes() {
    const int n = scipy_openblas_get_num_threads();
    if (n <= 1) return 0;
    size_t stack = size_t(8) << 20;
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) == 0) {
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    }
    return (size_t)(n - 1) * (stack + (size_t(64) << 10));
}

struct Needs {
    bool buffer = false;       // may take the caller's work buffer
    bool sure_buffer = false;  // surely takes it
    bool driver = false;       // surely runs outside the small kernels (its thread-local data made)
    bool split = false;        // may be split over the library's threads
    size_t malloc_bytes = 0;   // malloc'd by the call and freed before it returns
};

// The largest block; `blocks`: smaller ones follow.
Needs gemm_needs(int64_t m, int64_t n, int64_t k, bool neither_transposed, bool blocks) {
    const double mnk = (double)m * (double)n * (double)k;
    Needs x;
    x.buffer = true;
    x.sure_buffer = x.driver = mnk > kSmallProduct;
    x.split = mnk > kSplitProduct;
    if (neither_transposed && (mnk <= kSmallProduct || blocks)) x.malloc_bytes += (size_t)k * 4 * sizeof(double);
    if (x.split) x.malloc_bytes += kSplitBytes;
    if (!t_driver_ready) x.malloc_bytes += kDriverBytes;
    return x;
}

Needs gemv_needs(int64_t m, int64_t k) {
    Needs x;
    x.buffer = true;
    x.sure_buffer = m + k > kStackGemvLengths;
    x.split = (double)m * (double)k > 2304.0 * 4;
    return x;
}

// One library call (or the blocks of one product): in the gate, with the memory it may take
// checked. `ok()` false: the error says what could not be had and no library call may be made.
class Admission {
public:
    explicit Admission(const Needs& needs) : needs_(needs) { status_ = admit(g_gate.enter()); }
    ~Admission() { g_gate.leave(); }
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;

    bool ok() const { return status_.ok(); }
    ErrorValue take_error() { return status_.take_error(); }
    // The calls have returned: what they surely took is kept.
    void done() {
        if (needs_.sure_buffer) g_buffer_mapped.store(true);
        if (needs_.driver) t_driver_ready = true;
    }

private:
    // `at_once`: the calls in flight, this one included (each may hold a buffer).
    Status admit(int64_t at_once) {
        if (needs_.buffer) {
            const int64_t known = g_buffer_mapped.load() ? 1 : 0;
            if (at_once > known) {
                const size_t bytes = (size_t)(at_once - known) * kWorkBufferBytes + kCheckSlack;
                if (!can_map(bytes)) return library_allocation_error(bytes, "OpenBLAS's work buffer");
                if (known == 0 && !needs_.sure_buffer) {
                    double out;
                    scipy_cblas_dgemv(CblasRowMajor, CblasNoTrans, 1, kStackGemvLengths, 1.0, g_zeros,
                                      kStackGemvLengths, g_zeros, 1, 0.0, &out, 1);
                    g_buffer_mapped.store(true);
                }
            }
        }
        if (needs_.malloc_bytes && !can_malloc(needs_.malloc_bytes))
            return library_allocation_error(needs_.malloc_bytes, "OpenBLAS");
        if (needs_.split && g_threads_stopped.load()) {
            const size_t bytes = thread_stack_bytes();
            if (bytes && !can_map(bytes)) return library_allocation_error(bytes, "the threads of OpenBLAS");
            // Started now, on purpose: the split dot of the smallest length.
            (void)scipy_cblas_ddot(kSplitDotLength + 1, g_zeros, 1, g_zeros, 1);
            g_threads_stopped.store(false);
        }
        return {};
    }

    Needs needs_;
    Status status_;
};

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

    // As every block is passed.
    CBLAS_TRANSPOSE transpose() const { return o_.mode == Mode::Trans ? CblasTrans : CblasNoTrans; }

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
    Admission call(gemm_needs(std::min(m, mstep), std::min(n, step), std::min(k, step),
                              ra.transpose() == CblasNoTrans && rb.transpose() == CblasNoTrans,
                              m > mstep || n > step || k > step));
    if (!call.ok()) return call.take_error();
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
    call.done();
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
    Admission call(gemv_needs(std::min(m, step), std::min(k, step)));
    if (!call.ok()) return call.take_error();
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
    call.done();
    return {};
}

Result<double> dot(const View& x, const View& y, const BlasLimits& lim) {
    const int64_t n = x.shape[0];
    Vector u, v;
    BR_TRY(vector_of(x, lim, u));
    BR_TRY(vector_of(y, lim, v));
    Admission call(Needs{.split = n > kSplitDotLength});
    if (!call.ok()) return call.take_error();
    double total = 0.0;
    for (int64_t p0 = 0; p0 < n; p0 += lim.max_count) {
        const int64_t nb = std::min(lim.max_count, n - p0);
        double part = scipy_cblas_ddot(bi(nb), u.p + p0 * u.inc, bi(u.inc), v.p + p0 * v.inc, bi(v.inc));
        total = p0 == 0 ? part : total + part;
    }
    return total;
}

}  // namespace brontel::linalg::blas
