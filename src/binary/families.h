// The module functions of the real two-operand families built on `real_binary` (family.h): one
// include per family header.
#pragma once

#include "binary/closeness.h"
#include "binary/comparison.h"
#include "binary/extremum.h"
#include "binary/integer.h"
#include "binary/logical.h"
