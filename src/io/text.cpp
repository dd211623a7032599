// save_text and load_text.
#include <cmath>

#include "core/numerics/saturate.h"
#include "formatting/number_text.h"
#include "io/io.h"
#include "io/replace.h"
#include "io/text_reader.h"

namespace brontel {

namespace {

void format_text_value(std::string& out, double x, bool integer) {
    if (integer) {
        append_integer(out, saturating_to_int64(x));
    } else if (std::isnan(x)) {
        out += "NaN";
    } else if (std::isinf(x)) {
        out += x > 0 ? "inf" : "-inf";
    } else {
        append_shortest(out, x);
    }
}

}  // namespace

Result<None_t> save_text(std::string_view filename, const NdArray& a, std::string_view fmt, std::string_view delimiter) {
    const bool integer = fmt.find("%d") != std::string_view::npos || fmt.find("%i") != std::string_view::npos;
    const Array& d = a.data;
    const size_t nd = d.ndim();
    // Values per line: a row of a 2-D array, all values of a 1-D array, else one.
    const int64_t per_line = nd == 2 ? d.shape()[1] : nd == 1 ? d.shape()[0] : 1;
    const int64_t lines = nd == 2 ? d.shape()[0] : nd == 1 ? 1 : d.size();
    io::IoError err;
    io::Replacement out;
    if (!out.open(filename, err, per_line == 0 ? &io::host::kUnbounded : io::signal_raised))
        return io::to_error(err, "Failed to create file: ");
    io::BufferedWriter w(out.file());
    std::string text;
    text.reserve(1 << 16);
    bool ok = true;
    int64_t in_line = 0;
    // The lock is held and a text can be endless (2**62 empty lines of a (2**62, 0) array, or one
    // line of 10**8 values): each full buffer, also inside a line, lets a pending signal (Ctrl-C)
    // end the call.
    auto written = [&]() {
        if (text.size() >= (1 << 16)) {
            ok = w.write(text.data(), text.size(), err) && !io::interrupted(out.signals(), err);
            text.clear();
        }
    };
    auto end_value = [&]() {
        if (++in_line == per_line) {
            text += '\n';
            in_line = 0;
        }
        written();
    };
    if (per_line == 0) {
        for (int64_t i = 0; i < lines && ok; ++i) {
            text += '\n';
            written();
        }
    } else if (d.size() > 0 && !a.imag) {
        for_each_line(d.base(), d.shape(), d.strides(), [&](const double* p, int64_t cnt, int64_t s) {
            for (int64_t i = 0; i < cnt && ok; ++i) {
                if (in_line) text += delimiter;
                format_text_value(text, p[i * s], integer);
                end_value();
            }
        });
    } else if (d.size() > 0) {
        // Complex values as NumPy writes them, "(1+2j)".
        const Array& im = *a.imag;
        Walk<2> walk(d.shape(), {d.strides().data(), im.strides().data()},
                     {const_cast<double*>(d.base()), const_cast<double*>(im.base())}, false);
        std::string part;
        // The text is written between the walk's pieces, never from inside one (a walk cannot be
        // left by an exception, and a thread the interpreter ends at its exit is unwound).
        // Pieces of about 64 KiB of text, whatever the delimiter's length.
        const int64_t kPiece = std::max<int64_t>(1, (int64_t)((size_t{1} << 16) / (delimiter.size() + 64)));
        for (int64_t at = 0; at < walk.total() && ok; at += kPiece) {
            walk.run(at, std::min(walk.total(), at + kPiece),
                     [&](const Walk<2>::Ptrs& p, const Walk<2>::Steps& st, int64_t cnt) {
                         for (int64_t i = 0; i < cnt; ++i) {
                             if (in_line) text += delimiter;
                             text += '(';
                             format_text_value(text, p[0][i * st[0]], integer);
                             part.clear();
                             format_text_value(part, p[1][i * st[1]], integer);
                             if (part[0] != '-') text += '+';
                             text += part;
                             text += "j)";
                             if (++in_line == per_line) {
                                 text += '\n';
                                 in_line = 0;
                             }
                         }
                     });
            written();
        }
    }
    if (ok && !text.empty()) ok = w.write(text.data(), text.size(), err);
    // An interrupt or an error leaves what was at the path (the Replacement's destructor).
    if (!(ok && w.flush(err) && out.commit(err))) return io::to_error(err);
    return None;
}

Result<NdArray> load_text(std::string_view filename, std::optional<std::string_view> delimiter, uint64_t skiprows) {
    io::IoError err;
    io::File f;
    if (!io::File::open_read(filename, f, err, io::signal_raised)) return io::to_error(err, "Failed to open file: ");
    io::TextRows rows;
    try {
        if (!io::read_text_rows(f, delimiter, skiprows, rows, err)) return io::to_error(err);
    } catch (const std::bad_alloc&) {
        return allocation_error_to("read '" + std::string(filename) + "'");
    }
    f.close();
    const size_t nrows = rows.counts.size();
    bool all_one = true;
    for (size_t c : rows.counts) all_one = all_one && c == 1;
    Shape shape;
    if (nrows == 0) {
        shape.push_back(0);
    } else if (all_one) {
        shape.push_back((int64_t)nrows);
    } else {
        uint64_t need;
        const uint64_t first = rows.counts[0];
        if (__builtin_mul_overflow((uint64_t)nrows, first, &need) || need != rows.values.size())
            return shape_error(ShapeErrorKind::IncompatibleShape);
        shape.push_back((int64_t)nrows);
        shape.push_back((int64_t)first);
    }
    BR_ASSIGN(Array arr, Array::empty(shape));
    if (!rows.values.empty()) std::memcpy(arr.base(), rows.values.data(), rows.values.size() * sizeof(double));
    if (!rows.complex) return NdArray(std::move(arr));
    BR_ASSIGN(Array im, Array::empty(shape));
    std::memcpy(im.base(), rows.imag.data(), rows.imag.size() * sizeof(double));
    return NdArray(std::move(arr), std::move(im));
}

}  // namespace brontel
