import importlib
import inspect

import pytest

import brontel as bt


def test_module_identity():
    assert bt.__doc__ == ""
    assert bt.__name__ == "brontel"
    assert not hasattr(bt, "ArrayFlags")


def test_all_order_and_counts():
    names = bt.__all__
    assert len(names) == 263
    assert names[:4] == ["ndarray", "ndarray_iter", "array", "build_array"]
    assert names[-3:] == ["py_irfft_ndarray", "random", "linalg"]
    assert names.count("polymul") == 2
    assert names[names.index("set_parallel_thresholds") + 1] == "parallel_context"
    # 96 functions of the main list, in order, between the two classes and the bitwise group
    assert names[2 + 96] == "invert"
    assert names[2 + 95] == "minimum"
    assert len(bt.random.__all__) == 12 and bt.random.__all__[-2:] == ["RandomState", "Generator"]
    assert len(bt.linalg.__all__) == 20
    assert bt.linalg.__all__[0] == "dot" and bt.linalg.__all__[-1] == "solve_banded"


def test_every_exported_name_is_an_attribute():
    for mod in (bt, bt.random, bt.linalg):
        for name in mod.__all__:
            assert hasattr(mod, name), name
    distinct = {n for n in bt.__all__ if callable(getattr(bt, n)) and not isinstance(getattr(bt, n), type)}
    assert len(distinct) == 257


def test_polymul_is_the_polynomial_one():
    assert bt.polymul.__text_signature__ == "(a, b)"


@pytest.mark.parametrize(
    "fn, sig",
    [
        (bt.add, "(x1, x2)"),
        (bt.eye, "(n, m=None, k=0)"),
        (bt.linspace, "(start, stop, num=50, endpoint=True)"),
        (bt.meshgrid, '(*args, indexing="xy")'),
        (bt.isclose, "(a, b, rtol=1e-05, atol=1e-08)"),
        (bt.unwrap, "(p, discont=None, axis=..., period=6.283185307179587)"),
        (bt.random.gamma, "(shape_param, scale=1.0, size=None)"),
        (bt.linalg.solve_banded, "(lower, upper, ab, b)"),
        (bt.get_num_threads, "()"),
    ],
)
def test_text_signatures(fn, sig):
    assert fn.__text_signature__ == sig


def test_functions_belong_to_their_module():
    assert bt.random.rand.__module__ == "random"
    assert bt.linalg.inv.__module__ == "linalg"
    assert bt.add.__module__ == "brontel"
    assert bt.add.__self__ is bt
    assert bt.random.rand.__self__ is bt.random


def test_docstring_layout():
    # A function without description: the docstring holds only the signature block.
    assert bt.add.__doc__ is None or bt.add.__doc__ == ""


@pytest.mark.parametrize("name", ["ndarray", "ndarray_iter", "parallel_context"])
def test_classes_are_builtins_and_final(name):
    cls = getattr(bt, name)
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == name
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("cls", [bt.random.RandomState, bt.random.Generator])
def test_random_classes(cls):
    assert cls.__module__ == "builtins"
    assert cls.__text_signature__ == "(seed=None)"
    assert cls.__doc__ in ("", None)


@pytest.mark.parametrize("cls", [bt.ndarray_iter, type(bt.zeros((1,)).flags)])
def test_classes_without_constructor_cannot_be_called(cls):
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    assert cls.__module__ == "builtins" and cls.__text_signature__ is None


def test_class_docstrings():
    assert type(bt.zeros((1,)).flags).__doc__.startswith("ArrayFlags - ")
    assert bt.parallel_context.__text_signature__ == "(num_threads=0)"
    assert bt.parallel_context.__doc__.startswith("并行上下文管理器（Python 接口）\n\n【使用示例】\n")


def test_submodules_are_not_importable_by_dotted_name():
    with pytest.raises(ModuleNotFoundError):
        importlib.import_module("brontel.random")
    assert inspect.ismodule(bt.random) and bt.random.__name__ == "random"


def test_noargs_functions_refuse_arguments():
    with pytest.raises(TypeError):
        bt.get_num_threads(1)
