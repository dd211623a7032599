#include "formatting/text_layout.h"

#include "core/binding/nesting.h"
#include "core/stop/stop.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace brontel {

// Arrays without elements can have astronomically long leading axes ("[]" repeated 2^62 times)
// while owning no storage, so their texts are measured before anything is written.
size_t empty_array_text_length(std::span<const int64_t> shape, size_t prefix_len) {
    const uint64_t n = (uint64_t)shape[0];
    if (shape.size() == 1 || n == 0) return 2;
    check_stack_depth();  // one frame per axis: arrays may have very many
    const size_t sub = empty_array_text_length(shape.subspan(1), prefix_len + 1);
    size_t total = 0, blocks = 0, seps = 0;
    if (__builtin_mul_overflow(n, sub, &blocks) ||
        __builtin_mul_overflow(n - 1, shape.size() - 1 + prefix_len, &seps) ||
        __builtin_add_overflow(blocks, seps, &total) || __builtin_add_overflow(total, size_t(2), &total))
        return SIZE_MAX;
    return total;
}

// Every block of a level is the same text, so the level is its first block, one separator and
// copies of the two made by doubling block copies: memory speed, whatever the number of blocks.
char* write_empty_array_text(char* out, std::span<const int64_t> shape, size_t prefix_len) {
    const uint64_t n = (uint64_t)shape[0];
    *out++ = '[';
    if (shape.size() > 1 && n > 0) {
        check_stack_depth();
        char* first = out;
        out = write_empty_array_text(out, shape.subspan(1), prefix_len + 1);
        if (n > 1) {
            char* unit = out;
            out = std::fill_n(out, shape.size() - 1, '\n');
            out = std::fill_n(out, prefix_len, ' ');
            out = std::copy(first, unit, out);
            const size_t unit_len = (size_t)(out - unit);
            const size_t total = unit_len * (n - 1);  // within the measured length
            for (size_t done = unit_len; done < total;) {
                const size_t c = std::min(done, total - done);
                std::memcpy(out, unit, c);
                out += c;
                done += c;
            }
        }
    }
    *out++ = ']';
    return out;
}

namespace {

struct Layout {
    ElementFormatter fmt;
    std::string& out;
    std::string elem;  // scratch text of the element being placed
    // A text may be stopped (core/stop/stop.h) between blocks of elements: the rest is left out
    // and the caller drops what was made.
    static constexpr int64_t kStopBlock = 1 << 14;
    int64_t left = kStopBlock;
    bool stopped = false;

    // Writes the level's text: "[" + the sub-texts joined by newlines and the prefix + "]".
    // The prefix that would open the first line is replaced by the bracket.
    void level(const double* base, std::span<const int64_t> shape, std::span<const int64_t> strides,
               size_t prefix_len, size_t width) {
        if (shape.size() == 1) {
            row(base, shape[0], strides[0], prefix_len, width);
            return;
        }
        check_stack_depth();  // one frame per axis: arrays may have very many
        const int64_t n = shape[0];
        const size_t inner_width = width ? width - 1 : 0;
        out += '[';
        for (int64_t i = 0; i < n && !stopped; ++i) {
            if (i > 0) {
                out.append(shape.size() - 1, '\n');
                out.append(prefix_len, ' ');
            }
            level(base + i * strides[0], shape.subspan(1), strides.subspan(1), prefix_len + 1, inner_width);
        }
        out += ']';
    }

    void row(const double* p, int64_t n, int64_t stride, size_t prefix_len, size_t width) {
        const size_t avail = width ? width - 1 : 0;
        out += '[';
        size_t line_start = out.size();  // where this line's elements begin
        for (int64_t i = 0; i < n; ++i) {
            if (--left == 0) {
                left = kStopBlock;
                if ((stopped = pool::stop_requested())) return;
            }
            elem.clear();
            fmt(p[i * stride], elem);
            size_t line_len = prefix_len + (out.size() - line_start);
            if (out.size() > line_start && line_len + elem.size() > avail) {
                // A wrapped line loses the separator and any padding of its last element.
                while (out.size() > line_start && (out.back() == ' ' || out.back() == '\t' || out.back() == '\n'))
                    out.pop_back();
                out += '\n';
                out.append(prefix_len, ' ');
                line_start = out.size();
            }
            out += elem;
            if (i + 1 < n) out += ' ';
        }
        out += ']';
    }
};

}  // namespace

std::string layout_array_text(const View& v, const std::string& prefix, size_t width, ElementFormatter fmt) {
    std::string out;
    if (v.ndim() == 0) {
        fmt(*v.base, out);
        return out;
    }
    if (v.size() == 0) {
        // A text that cannot be held fails up front instead of growing until memory runs out.
        size_t len = empty_array_text_length(v.shape, prefix.size());
        if (len > out.max_size() / 2) throw std::bad_alloc();
        out.resize(len);
        write_empty_array_text(out.data(), v.shape, prefix.size());
        return out;
    }
    Layout l{fmt, out, {}};
    l.level(v.base, v.shape, v.strides, prefix.size(), width);
    return out;
}

}  // namespace brontel
