// meshgrid over one-axis inputs that Python code cannot build: one reversed (step -1), one with a
// step of two. The program embeds the interpreter, imports the module under test (found on
// PYTHONPATH), lays two of its arrays over their storage that way, and checks the grids against
// the inputs read in index order. Prints "ok" and exits 0, or names the failed check and exits 1.
#include <Python.h>

#include <cstdio>

#include "core/numerics/vector_level.h"
#include "core/binding/object.h"

#include "check.h"

using namespace brontel;

namespace {

const char* kSetup = R"(
import brontel as bt
x = bt.array([10.0, 11.0, 12.0, 13.0, 14.0])
y = bt.array([20.0, 21.0, 22.0, 23.0, 24.0, 25.0])
assert type(x) is type(y) is bt.ndarray
)";

// x holds 14, 13, ..., 10 (its storage read backwards); y holds 21, 23, 25 (every other element).
const char* kCheck = R"(
assert x.tolist() == [14.0, 13.0, 12.0, 11.0, 10.0], x.tolist()
assert y.tolist() == [21.0, 23.0, 25.0], y.tolist()
xx, yy = bt.meshgrid(x, y, indexing="ij")
assert xx.shape == yy.shape == (5, 3)
assert xx.tolist() == [[v] * 3 for v in x.tolist()], xx.tolist()
assert yy.tolist() == [y.tolist()] * 5, yy.tolist()
xx, yy = bt.meshgrid(x, y)
assert xx.tolist() == [x.tolist()] * 3 and yy.tolist() == [[v] * 5 for v in y.tolist()]
(only,) = bt.meshgrid(x)
assert only.tolist() == x.tolist()
print("ok")
)";

}  // namespace

int main() {
    brontel::choose_vector_level();
    Py_Initialize();
    PyObject* globals = PyDict_New();
    CHECK(globals);
    PyObject* r = PyRun_String(kSetup, Py_file_input, globals, globals);
    if (!r) PyErr_Print();
    CHECK(r);
    Py_DECREF(r);
    PyObject* x = PyDict_GetItemString(globals, "x");
    PyObject* y = PyDict_GetItemString(globals, "y");
    CHECK(x && y);
    ndarray_of(x).data.set_layout(Shape{5}, Strides{-1}, 4);
    ndarray_of(y).data.set_layout(Shape{3}, Strides{2}, 1);
    r = PyRun_String(kCheck, Py_file_input, globals, globals);
    if (!r) PyErr_Print();
    CHECK(r);
    Py_DECREF(r);
    Py_DECREF(globals);
    std::fflush(stdout);
    return Py_FinalizeEx() == 0 ? 0 : 1;
}
