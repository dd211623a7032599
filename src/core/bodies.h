// Declarations of every function body named in the registration table.
#pragma once

#include "creation/creation.h"
#include "formatting/formatting.h"
#include "ndarray/ndarray.h"
#include "threadpool/functions.h"
#include "binary/arithmetic.h"
#include "binary/truth.h"
#include "searching/searching.h"
#include "indexing/masked.h"
#include "indexing/access.h"
#include "binary/functions.h"
#include "bitwise/bitwise.h"
#include "manipulation/manipulation.h"
#include "mathematics/mathematics.h"
#include "statistics/statistics.h"
#include "fft/fft.h"
#include "poly/poly.h"
