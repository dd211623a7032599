// An element read as a condition or a mask: true when it is not equal to 0.0 under IEEE rules,
// so NaN is true and both zeros are false. Only real parts are ever read this way.
#pragma once

namespace brontel {

inline bool element_true(double x) { return x != 0.0; }

}  // namespace brontel
