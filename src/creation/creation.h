#pragma once

#include "core/binding.h"
#include "creation/ranges.h"
