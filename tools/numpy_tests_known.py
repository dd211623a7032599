"""Why each of NumPy's tests that fails through brontel fails.

A key is a test's id within its module (`Class::test[params]`), or a pattern of such ids where `*`
stands for any characters (the first matching pattern, in this order, explains a test that has no
entry of its own). A value names the docs/porting.md heading that describes the difference, or says
"fault:" for a wrong result that is reported and left to be mended.
"""

SMALL = "porting.md: The small-matrix functions"
REAL = ("porting.md: Complex arguments of the matrix functions, `median`, `percentile`, `interp`, "
        "`sinc`, `i0` and `unique_full`")
VALUE_ERROR = "porting.md: `AxisError` and `LinAlgError` are ValueError"
ONE_FORM = "porting.md: Arguments taken in one form only"
EDGES = ("porting.md: Empty transforms, `bincount` of any shape, `unwrap`'s rounding, the norm of "
         "nothing, `eigh`'s triangle")
NO_WARNINGS = ("porting.md: `nanmin` and `nanmax` along an empty axis, `Generator.choice` of a "
               "matrix, no warnings")
IDIOMS = "porting.md: NumPy idioms and what to write instead"
OTHER_CLASSES = "porting.md: Some errors have other classes"

KNOWN = {
    # packbits
    "TestCount::test_roundtrip[-*": IDIOMS + " (`np.unpackbits(a, count=-2)`)",
    "TestCount::test_roundtrip[57-*": "porting.md: `unpackbits` saturates and stops at the bits",

    # function_base
    "TestBincount::test_error_not_1d[*": EDGES,
    "TestBincount::test_with_incorrect_minlength": OTHER_CLASSES + " (a negative count)",
    "TestCorrCoef::test_complex": REAL,
    "TestCov::test_complex": REAL,
    "TestCorrCoef::test_empty": "porting.md: `cov` without observations and `corrcoef_rs` of a constant row",
    "TestCov::test_empty": "porting.md: `cov` without observations and `corrcoef_rs` of a constant row",
    "TestDiff::test_axis": VALUE_ERROR,
    "TestFlip::test_axes": "porting.md: Axes of a 0-d array and axes out of range",
    "TestInterp::test_complex_interp": REAL,
    "TestInterp::test_non_finite_*[complex-*": REAL,
    "TestInterp::test_right_left_behavior": "porting.md: `interp` gives `left` and `right` at the end points",
    "TestMedian::test_empty": IDIOMS + " (`np.median(a)` of an empty `a`)",
    "TestMedian::test_extended_axis": ONE_FORM,
    "TestPercentile::test_extended_axis": ONE_FORM,
    "TestPercentile::test_keepdims": ONE_FORM,
    "TestPercentile::test_sequence": ONE_FORM,
    "TestMedian::test_extended_axis_invalid": VALUE_ERROR,
    "TestPercentile::test_extended_axis_invalid": VALUE_ERROR,
    "TestMedian::test_nan_behavior": IDIOMS + " (`np.median(a, axis=k)` of three or more axes)",
    "TestPercentile::test_nan_behavior": IDIOMS + " (`np.percentile(a, q, axis=k)` of three or more axes)",
    "TestPercentile::test_nan_q": VALUE_ERROR + " (the percentile's message)",
    "TestSinc::test_float_dtypes[complex128]": REAL,
    "Test_I0::test_complex": REAL,
    "TestTrimZeros::*": "porting.md: `trim_zeros` flattens its argument",
    "TestUnwrap::test_simple": EDGES,
    "TestRot90::test_axes": IDIOMS + " (`np.rot90(a, 1, (-2, -1))`: negative axes)",

    # nanfunctions
    "TestNanFunctions_ArgminArgmax::test_allnans[*":
        "porting.md: `heaviside`, `digitize`, `bincount` and `nanargmax_axis` at the edges",
    "TestNanFunctions_CumSumProd::test_allnans[*-D-*": REAL,
    "TestNanFunctions_SumProd::test_allnans[*-D-*": REAL,
    "TestNanFunctions_MeanVarStd::test_allnans[*": NO_WARNINGS,
    "TestNanFunctions_MinMax::test_allnans[*": NO_WARNINGS,
    "TestNanFunctions_MeanVarStd::test_ddof_too_big": NO_WARNINGS,
    "TestNanFunctions_MeanVarStd::test_empty": NO_WARNINGS,
    "TestNanFunctions_Median::test_out": ONE_FORM + " (`insert_rs`'s values)",
    "TestNanFunctions_Percentile::test_out[*": ONE_FORM + " (`insert_rs`'s values)",
    "TestNanFunctions_NumberTypes::test_nanfunc[*-D]": REAL,
    "TestNanFunctions_NumberTypes::test_nanfunc_q[*-D]": REAL,
    "TestNanFunctions_NumberTypes::test_nanfunc_ddof[*": IDIOMS + " (`np.var(v, ddof=1.5)`)",
    "TestNanFunctions_Percentile::test_multiple_percentiles": ONE_FORM,
    "TestNanFunctions_Percentile::test_result_values[*": ONE_FORM,

    # histograms
    "TestHistogram::test_finite_range": ONE_FORM + " (`histogram`'s range)",
    "TestHistogram::test_invalid_range": ONE_FORM + " (`histogram`'s range)",
    "TestHistogram::test_no_side_effects": ONE_FORM + " (`histogram`'s range)",
    "TestHistogram::test_outliers": ONE_FORM + " (`histogram`'s range)",
    "TestHistogram::test_object_array_of_0d":
        "porting.md: `histogram` takes a bin count and counts NaN in the first bin (infinite data)",

    # shape_base
    "TestExpandDims::test_axis_out_of_range": VALUE_ERROR,
    "TestExpandDims::test_axis_tuple": ONE_FORM,
    "TestExpandDims::test_repeated_axis": ONE_FORM,
    "TestTakeAlongAxis::test_broadcast": IDIOMS + " (`np.take_along_axis(a, i, axis)` with an `i` of length 1)",
    "TestTakeAlongAxis::test_invalid": OTHER_CLASSES,
    "TestTile::test_empty": ONE_FORM,

    # twodim_base
    "TestHistogram2d::test_bad_length[*":
        "porting.md: `histogram2d_rs` of constant data",

    # arraysetops
    "TestUnique::test_unique_complex_signed_zeros[*-dt1]": REAL,

    # pocketfft
    "TestFFT1D::test_ifft[*": EDGES,

    # linalg
    "TestCholesky::test_basic_property[*-complex128-shape1]": REAL,
    "TestCholesky::test_basic_property[*-complex128-shape2]": REAL,
    "TestCholesky::test_basic_property[*": SMALL,
    "Test*::test_types[complex128]": REAL,
    "TestEig::test_types[float64]": SMALL + " (complex eigenvalues)",
    "TestEigvals::test_types[float64]": SMALL + " (complex eigenvalues)",
    "TestEigh::test_UPLO": EDGES,
    "Test*::test_*empty*_cases": SMALL,
    "TestSVD::test_empty_identity": SMALL,
    "TestDet::test_zero": SMALL,
    "TestMatrixPower::test_power_is_*": SMALL,
    "TestMatrixPower::test_exceptions_*": VALUE_ERROR,
    "TestMatrixPower::test_large_power[*": VALUE_ERROR + " (an exponent beyond a C long)",
    "TestNorm*::test_empty": EDGES,
    "TestNorm*::test_matrix_empty": EDGES,
    "test_generalized_raise_multiloop": VALUE_ERROR,
}
