// Bodies of the creation functions.
#pragma once

#include "core/binding.h"
#include "creation/construct.h"
#include "creation/filled.h"
#include "creation/ranges.h"
