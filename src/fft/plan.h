// FFT plans. A Plan computes the unnormalised discrete Fourier transform of one length in one
// direction, in place on a complex sequence held as two arrays (real parts, imaginary parts), with
// scratch owned by the caller. A plan is immutable once built: threads may run one plan at once.
//
// Lengths are factored into 8, 4, 2, 3, 5 and odd factors up to kMaxOddRadix; a length with a larger
// prime factor is computed by Bluestein's chirp-z convolution over a power of two. The passes are
// self-sorting (Stockham): each reads one buffer and writes the other, so no bit reversal is needed.
// A long length n = n1 * n2 is split in four steps (transforms of the n2 columns of length n1,
// twiddles, transforms of the n1 rows of length n2, a transposed store), so that every pass runs
// on a block that stays in cache instead of sweeping the whole sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace brontel::fft {

enum class Direction : unsigned char { Forward, Inverse };

inline constexpr unsigned kMaxOddRadix = 31;

// cos(2*pi*j/n) and sin(2*pi*j/n), j < n, from the exact reduction of 8j modulo n into the first
// octant and one cosine and sine of an angle of at most pi/4: multiples of n/4 give exact 0 and +-1,
// odd multiples of n/8 the correctly rounded sqrt(1/2), and every value is symmetric as the circle is.
struct Root {
    double c, s;
};
Root unit_root(uint64_t j, uint64_t n);

// One self-sorting pass: `radix`-point butterflies over a sequence seen as s * (radix * m) values.
struct Pass {
    unsigned radix = 0;
    size_t s = 0;  // product of the radices of the earlier passes
    size_t m = 0;  // sub-length after this pass, divided by the stride
    // Twiddles w^(p*k) for k = 1..radix-1, p = 0..m-1, at [(k-1)*m + p]; empty when m == 1.
    std::vector<double> twr, twi;
    // Generic odd radix: cos and sin of 2*pi*t/radix for t = 0..radix-1, sign of the direction applied.
    std::vector<double> cr, ci;
};

class Plan {
public:
    // Throws std::bad_alloc when the tables cannot be held. `blocked`: long lengths may be split in
    // four steps (otherwise the plan is passes over the whole sequence, or Bluestein's).
    static std::shared_ptr<const Plan> build(size_t n, Direction d, bool blocked = true);

    size_t size() const { return n_; }
    Direction direction() const { return dir_; }
    // Bytes of the tables this plan keeps (its share of a planner's budget).
    size_t table_bytes() const { return bytes_; }
    // Doubles of scratch needed per part (real, imaginary) by run().
    size_t scratch_len() const { return scratch_; }

    // Transforms (re, im), n values each, in place; sr and si hold scratch_len() doubles each.
    void run(double* re, double* im, double* sr, double* si) const;

    Plan(size_t n, Direction d) : n_(n), dir_(d) {}

private:
    void build_passes(const std::vector<unsigned>& radices);
    void build_bluestein();
    void run_passes(double* re, double* im, double* sr, double* si, size_t batch) const;
    void run_bluestein(double* re, double* im, double* sr, double* si) const;
    bool build_four_step();
    void run_four_step(double* re, double* im, double* sr, double* si) const;

    size_t n_;
    Direction dir_;
    size_t bytes_ = 0;
    size_t scratch_ = 0;
    std::vector<Pass> passes_;
    // Bluestein: chirp c_j = exp(-+ i*pi*j^2/n), the transform of the conjugate chirp padded to m
    // and divided by m, and the forward plan of length m.
    size_t bm_ = 0;
    std::vector<double> chr_, chi_, bfr_, bfi_;
    std::shared_ptr<const Plan> sub_;
    // Four steps: n = n1 * n2, column and row plans (passes), twiddles in the order of the blocks.
    size_t n1_ = 0, n2_ = 0;
    std::shared_ptr<const Plan> col_, row_;
    // Not zeroed first: the build writes every value (a stopped build leaves the plan unused).
    std::unique_ptr<double[]> fwr_, fwi_;
};

// Real sequences of even length n through a complex transform of half the length. Forward: the
// transform of the even and odd samples as one complex sequence, then the split into the n/2 + 1
// non-negative frequencies. Inverse: the caller folds a spectrum into half the length (see
// py_irfft_ndarray) and runs half() on it. The table holds w^k = e^(-+2*pi*i*k/n), k < n/2.
class RealPlan {
public:
    static std::shared_ptr<const RealPlan> build(size_t n, Direction d);
    size_t size() const { return n_; }
    size_t table_bytes() const { return bytes_; }
    size_t scratch_len() const { return half_->scratch_len(); }
    const Plan& half() const { return *half_; }
    const double* wr() const { return wr_.get(); }
    const double* wi() const { return wi_.get(); }
    // Forward. On entry re[j] = x[2j], im[j] = x[2j+1] for j < n/2; both arrays hold n/2 + 1
    // doubles. On return they hold the transform's values 0..n/2.
    void run(double* re, double* im, double* sr, double* si) const;

    explicit RealPlan(size_t n) : n_(n) {}

private:
    size_t n_;
    size_t bytes_ = 0;
    std::shared_ptr<const Plan> half_;
    std::unique_ptr<double[]> wr_, wi_;  // as Plan's twiddles
};

}  // namespace brontel::fft
