// Declarations of every function body named in the registration table.
#pragma once

#include "creation/creation.h"
#include "formatting/formatting.h"
#include "ndarray/ndarray.h"
#include "threadpool/functions.h"
#include "binary/arithmetic.h"
#include "linalg/linalg.h"
