/*
 * Turns array views into bracketed text for plain values, stored integer bits, fixed or scientific
 * float columns, and complex pairs. Each formatter first walks every element to measure common
 * widths. It then passes a padding callback to layout_array_text, which visits the elements again
 * in the same order. for_each_element polls for a stop request once per block of kStopBlock
 * elements. A zero-dimensional view formats its one value with no padding.
 */
#include "formatting/array_text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "formatting/text_layout.h"
#include "formatting/number_text.h"
#include "core/stop/stop.h"

namespace brontel {
namespace {

// A text may be stopped (core/stop/stop.h) between blocks of this many elements: its caller then
// drops what was made.
constexpr int64_t kStopBlock = 1 << 14;

template <class F>
void for_each_element(const View& v, F&& f) {
    // Counts down the elements left in the current block; at zero it resets and polls the stop
    // flag, so the poll costs one check per 16384 elements.
    int64_t left = kStopBlock;
    bool stopped = false;
    for_each_line(v.base, v.shape, v.strides, [&](const double* p, int64_t n, int64_t s) {
        // The flag is tested per element, so a stop takes effect mid-line and the remaining lines
        // are skipped.
        for (int64_t i = 0; i < n && !stopped; ++i) {
            f(p[i * s]);
            if (--left == 0) {
                left = kStopBlock;
                stopped = pool::stop_requested();
            }
        }
    });
}

// Shared by the three formatters whose elements are one text right-aligned to the longest.
template <void (*Text)(std::string&, double)>
std::string right_aligned_array(const View& v) {
    std::string t;
    if (v.ndim() == 0) {
        Text(t, *v.base);
        return t;
    }
    // Width starts at one; e.g. texts "1", "2.5" and "-3" give width 3.
    size_t width = 1;
    for_each_element(v, [&](double x) {
        t.clear();
        Text(t, x);
        width = std::max(width, t.size());
    });
    auto fmt = [&](double x, std::string& out) {
        // t.erase() empties the scratch string and returns it, so its buffer is reused for each
        // element.
        Text(t.erase(), x);
        if (t.size() < width) out.append(width - t.size(), ' ');
        out += t;
    };
    return layout_array_text(v, fmt);
}

// Reads a view's elements one at a time in logical order: the imaginary parts of a complex array
// alongside the real parts that the measuring pass and the layout visit in that order.
class LogicalCursor {
public:
    explicit LogicalCursor(const View& v) : v_(v), idx_(v.ndim(), 0) { reset(); }
    void reset() {
        p_ = v_.base;
        std::fill(idx_.begin(), idx_.end(), 0);
    }
    double next() {
        const double x = *p_;
        // Steps through the view's own strides, so the imaginary view may be laid out differently
        // from the real one.
        next_position(p_, idx_.data(), v_.shape.data(), v_.strides.data(), v_.ndim());
        return x;
    }

private:
    // Held by reference: the view must outlive the cursor.
    const View& v_;
    SmallVec<int64_t, 8> idx_;
    const double* p_ = nullptr;
};

// Complex elements right-aligned to the longest, the imaginary parts read in step with the real.
std::string complex_pairs_array(const View& re, const View& im) {
    std::string t;
    LogicalCursor imag(im);
    if (re.ndim() == 0) {
        format_complex_element(t, *re.base, imag.next());
        return t;
    }
    size_t width = 1;
    for_each_element(re, [&](double x) {
        t.clear();
        format_complex_element(t, x, imag.next());
        width = std::max(width, t.size());
    });
    // Rewinds so the layout pass reads imaginary parts from the first element again, in step with
    // the real parts it visits.
    imag.reset();
    auto fmt = [&](double x, std::string& out) {
        format_complex_element(t.erase(), x, imag.next());
        if (t.size() < width) out.append(width - t.size(), ' ');
        out += t;
    };
    return layout_array_text(re, fmt);
}

// Reinterprets the double's bits as int64 rather than converting the value, so storage that holds
// integers shows them exactly.
void int_bits_text(std::string& out, double x) { append_integer(out, std::bit_cast<int64_t>(x)); }

struct FloatScan {
    bool any_special = false;
    bool any_neg_inf = false;
    bool any_nonzero = false;
    // Meaningful only when any_nonzero is set; zeros and non-finite values are left out of both.
    double max_abs = 0, min_abs = 0;
};

FloatScan scan_floats(const View& v) {
    FloatScan s;
    for_each_element(v, [&](double x) {
        if (!std::isfinite(x)) {
            s.any_special = true;
            // Among non-finite values only -inf compares below zero (NaN compares false), so this
            // flags the four-character "-inf".
            if (x < 0) s.any_neg_inf = true;
            return;
        }
        if (x == 0) return;
        double a = std::fabs(x);
        if (!s.any_nonzero) {
            s.max_abs = s.min_abs = a;
            s.any_nonzero = true;
        } else {
            s.max_abs = std::max(s.max_abs, a);
            s.min_abs = std::min(s.min_abs, a);
        }
    });
    return s;
}

// Subtraction clamped at zero, for unsigned widths.
size_t sub_floor0(size_t a, size_t b) { return a > b ? a - b : 0; }

// Counts the decimal digits of v, one for zero; e.g. 307 gives 3.
size_t decimal_digits(uint32_t v) {
    size_t d = 1;
    while (v >= 10) {
        v /= 10;
        ++d;
    }
    return d;
}

std::string fixed_float_array(const View& v, const FloatScan& scan, size_t special_len) {
    size_t int_w = 0, frac_w = 0;
    std::string t;
    // Splits a short float text at its point into integer and fraction lengths; "12.5" gives (2,
    // 1), "3." gives (1, 0).
    auto split = [](const std::string& s) {
        size_t dot = s.find('.');
        return dot == std::string::npos ? std::pair<size_t, size_t>{s.size(), 0}
                                        : std::pair<size_t, size_t>{dot, s.size() - dot - 1};
    };
    for_each_element(v, [&](double x) {
        if (!std::isfinite(x)) return;
        format_float_short(t.erase(), x);
        auto [i, f] = split(t);
        int_w = std::max(int_w, i);
        frac_w = std::max(frac_w, f);
    });
    // A special value fills the integer, point and fraction columns together, so the integer
    // column widens only by what the point and fraction cannot cover; e.g. "-inf" with frac_w 2
    // needs int_w 1.
    if (scan.any_special) int_w = std::max(int_w, sub_floor0(special_len, frac_w + 1));
    auto fmt = [&](double x, std::string& out) {
        if (!std::isfinite(x)) {
            pad_special_float(out, int_w, frac_w, x);
            return;
        }
        format_float_short(t.erase(), x);
        size_t dot = t.find('.');
        std::string_view ip = std::string_view(t).substr(0, dot);
        std::string_view fp = dot == std::string::npos ? std::string_view() : std::string_view(t).substr(dot + 1);
        // The integer part is right-aligned and the fraction left-aligned, padded with spaces, so
        // the points line up in one column.
        if (ip.size() < int_w) out.append(int_w - ip.size(), ' ');
        out += ip;
        out += '.';
        out += fp;
        if (fp.size() < frac_w) out.append(frac_w - fp.size(), ' ');
    };
    return layout_array_text(v, fmt);
}

std::string scientific_float_array(const View& v, const FloatScan& scan, size_t special_len) {
    // exp_w starts at 2, so exponents show at least two digits, as in e+05.
    size_t int_w = 0, frac_w = 0, exp_w = 2;
    for_each_element(v, [&](double x) {
        if (!std::isfinite(x)) return;
        ScientificParts p = format_scientific(x);
        int_w = std::max(int_w, p.int_part.size());
        frac_w = std::max(frac_w, p.frac_part.size());
        exp_w = std::max(exp_w, decimal_digits((uint32_t)std::abs(p.exponent)));
    });
    // A special value spans the integer, point, fraction, 'e', sign and exponent columns, hence
    // frac_w + exp_w + 3 beyond the integer column.
    if (scan.any_special) int_w = std::max(int_w, sub_floor0(special_len, frac_w + exp_w + 3));
    auto fmt = [&](double x, std::string& out) {
        if (!std::isfinite(x)) {
            pad_special_float(out, int_w, frac_w + exp_w + 2, x);
            return;
        }
        ScientificParts p = format_scientific(x);
        if (p.int_part.size() < int_w) out.append(int_w - p.int_part.size(), ' ');
        out += p.int_part;
        out += '.';
        out += p.frac_part;
        // Fractions pad with zeros here, unlike the fixed form, so every mantissa has the same
        // digit count; e.g. 1.50e+00 beside 1.25e+03.
        if (p.frac_part.size() < frac_w) out.append(frac_w - p.frac_part.size(), '0');
        out += 'e';
        out += p.exponent >= 0 ? '+' : '-';
        size_t before = out.size();
        append_integer(out, std::abs((int64_t)p.exponent));
        size_t digits = out.size() - before;
        // Zeros go in before the digits just written: exponent 7 with exp_w 2 becomes 07.
        if (digits < exp_w) out.insert(before, exp_w - digits, '0');
    };
    return layout_array_text(v, fmt);
}

}  // namespace

std::string format_ndarray_text(const View& v) { return right_aligned_array<format_number_text>(v); }

std::string format_int_array(const View& v) { return right_aligned_array<int_bits_text>(v); }

std::string format_complex_array(const View& v, const View* imag) {
    return imag ? complex_pairs_array(v, *imag) : right_aligned_array<format_complex_element>(v);
}

std::string format_float_array(const View& v) {
    if (v.ndim() == 0) {
        std::string t;
        format_float_short(t, *v.base);
        return t;
    }
    FloatScan scan = scan_floats(v);
    // Width of the longest special text: "-inf" has 4 characters, "nan" and "inf" have 3.
    size_t special_len = scan.any_neg_inf ? 4 : 3;
    // Scientific when a nonzero magnitude reaches 1e8, falls below 1e-4, or the largest exceeds
    // 1000 times the smallest; e.g. 0.001 and 2.0 give a ratio of 2000, so scientific.
    bool scientific = scan.any_nonzero && (scan.max_abs >= 1e8 || scan.min_abs < 1e-4 ||
                                           scan.max_abs / scan.min_abs > 1000);
    return scientific ? scientific_float_array(v, scan, special_len) : fixed_float_array(v, scan, special_len);
}

}  // namespace brontel
