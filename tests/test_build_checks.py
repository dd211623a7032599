"""The build's check that code compiled for a wider vector level calls none of the module's
functions out of line (tools/check_level_bodies.py), read on small `objdump -d -C` listings."""
import importlib.util

import pytest

from conftest import ROOT

spec = importlib.util.spec_from_file_location("check_level_bodies", ROOT / "tools" / "check_level_bodies.py")
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)

AVX2_WRAPPER = ("decltype(auto) brontel::at_level_avx2<&(unsigned long brontel::stats::(anonymous namespace)::"
                "flat_index_body<true, double __vector(4)>(double const*, long const*, long const*, unsigned long, "
                "long, bool, long*)), double const*, long const*, long const*, unsigned long, long, bool, long*>"
                "(double const*, long const*, long const*, unsigned long, long, bool, long*)")
BASELINE_WRAPPER = AVX2_WRAPPER.replace("at_level_avx2", "at_level_baseline")
KERNEL = "brontel::(anonymous namespace)::copy_run_avx2(double*, double const*, long)"
HELPER = ("brontel::stats::(anonymous namespace)::Pick brontel::stats::(anonymous namespace)::run_pick<true, "
          "double __vector(4)>(double const*, long) [clone .isra.0]")


def listing(function, *calls):
    """A function of an objdump listing whose body makes `calls` (call or jmp, target)."""
    lines = [f"0000000000012340 <{function}>:", "   12340:\tpush   %rbp"]
    for k, (op, target) in enumerate(calls):
        lines.append(f"   {0x12344 + 5 * k:x}:\t{op}    {0x45670 + k:x} <{target}>")
    lines.append("   12390:\tret")
    return "\n".join(lines) + "\n\n"


def library_and_own(function):
    """Calls that pass: the libraries, the function's own code, a call of the allow-list."""
    return [
        ("call", "memcpy@plt"),
        ("call", "hypot@plt"),
        ("call", "void std::__introsort_loop<double*, long>(double*, double*, long) [clone .isra.0]"),
        ("jmp", function + "+0x4c"),
        ("jmp", function + " [clone .cold]"),
        ("call", "brontel::math::cbrt_correctly_rounded(double)"),
    ]


@pytest.mark.parametrize("function", [AVX2_WRAPPER, AVX2_WRAPPER.replace("avx2", "avx512"), KERNEL])
def test_a_wider_level_calling_the_module_out_of_line_fails(function):
    faults, functions = check.faults_in(listing(function, *library_and_own(function), ("call", HELPER)))
    assert functions == 1
    assert len(faults) == 1 and "run_pick" in faults[0]


@pytest.mark.parametrize("function", [AVX2_WRAPPER, KERNEL])
def test_calls_into_the_libraries_and_the_allowed_calls_pass(function):
    assert check.faults_in(listing(function, *library_and_own(function))) == ([], 1)


def test_baseline_code_and_other_functions_are_not_checked():
    text = listing(BASELINE_WRAPPER, ("call", HELPER)) + listing(HELPER, ("call", HELPER.replace("run_pick", "other")))
    assert check.faults_in(text) == ([], 0)


def test_names_are_read_without_return_type_arguments_or_clones():
    assert check.qualified_name(HELPER) == "brontel::stats::{anon}::run_pick"
    assert check.qualified_name(AVX2_WRAPPER + " [clone .isra.0]") == "brontel::at_level_avx2"
    assert check.qualified_name("memcpy@plt") == "memcpy"
    assert check.qualified_name("brontel::f(long)::{lambda(double)#1}::operator()(double) const") == "brontel::f"

