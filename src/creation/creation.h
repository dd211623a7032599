// Bodies of the creation functions.
#pragma once

#include "core/binding/binding.h"
#include "creation/construct.h"
#include "creation/filled.h"
#include "creation/ranges.h"
