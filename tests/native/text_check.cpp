// Texts of complex arrays whose two parts have different strides (Python code cannot build such
// arrays yet): the imaginary part of each element is read by its logical index. Prints "ok" and
// exits 0, or names the failed check and exits 1.
#include <cstdio>
#include <string>
#include <vector>

#include "core/numerics/vector_level.h"
#include "core/record/array.h"
#include "formatting/array_text.h"

#include "check.h"

using namespace brontel;

namespace {

// `shape` over storage holding `values` in storage order, with the given strides and offset.
Array part(std::vector<double> values, Shape shape, Strides strides, int64_t offset) {
    Result<Array> a = Array::empty(Shape{(int64_t)values.size()});
    CHECK(a.ok());
    for (size_t i = 0; i < values.size(); ++i) a->base()[i] = values[i];
    a->set_layout(std::move(shape), std::move(strides), offset);
    return std::move(a).value();
}

void check(const Array& re, const Array& im, const std::string& want) {
    const View iv = im.view();
    const std::string got = format_complex_array(re.view(), &iv);
    if (got != want) std::fprintf(stderr, "got:\n%s\nwant:\n%s\n", got.c_str(), want.c_str());
    CHECK(got == want);
}

}  // namespace

int main() {
    brontel::choose_vector_level();
    const Array re = part({1, 2, 3, 4, 5, 6}, Shape{2, 3}, Strides{3, 1}, 0);
    const std::string want = "[[1.-1.j 2.-2.j 3.-3.j]\n [4.-4.j 5.-5.j 6.-6.j]]";
    // Imaginary parts column-major.
    check(re, part({-1, -4, -2, -5, -3, -6}, Shape{2, 3}, Strides{1, 2}, 0), want);
    // Imaginary parts with both axes reversed: element (0, 0) is the last one stored.
    check(re, part({-6, -5, -4, -3, -2, -1}, Shape{2, 3}, Strides{-3, -1}, 5), want);
    // Imaginary parts of one row repeated (stride 0) and a column-major real part.
    check(part({1, 4, 2, 5, 3, 6}, Shape{2, 3}, Strides{1, 2}, 0), part({-7, 8, -9}, Shape{2, 3}, Strides{0, 1}, 0),
          "[[1.-7.j 2.+8.j 3.-9.j]\n [4.-7.j 5.+8.j 6.-9.j]]");
    std::puts("ok");
    return 0;
}
