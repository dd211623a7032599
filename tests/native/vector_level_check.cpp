// Prints the vector level this process picks (under BRONTEL_VECTOR_LEVEL, when set).
#include <cstdio>

#include "core/numerics/vector_level.h"

int main() {
    brontel::choose_vector_level();
    const char* names[] = {"baseline", "avx2", "avx512"};
    std::printf("%s\n", names[static_cast<int>(brontel::vector_level())]);
    return 0;
}
