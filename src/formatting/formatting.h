#pragma once

#include "core/binding.h"
