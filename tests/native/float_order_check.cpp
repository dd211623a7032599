// Sorts the lines of a file of float bit patterns with sort_floats_ascending and prints them
// (one line per case, 16 hex digits per value), for comparison with Python's sorted().
// Without an argument it only reports that it runs.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/numerics/vector_level.h"
#include "check.h"
#include "sorting/float_order.h"

int main(int argc, char** argv) {
    brontel::choose_vector_level();
    if (argc < 2) {
        std::puts("ok");
        return 0;
    }
    std::ifstream in(argv[1]);
    CHECK(in.good());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<double> v;
        std::string w;
        while (words >> w) {
            uint64_t u = std::stoull(w, nullptr, 16);
            double d;
            std::memcpy(&d, &u, sizeof d);
            v.push_back(d);
        }
        brontel::sort_floats_ascending(v.data(), v.size());
        for (size_t i = 0; i < v.size(); ++i) {
            uint64_t u;
            std::memcpy(&u, &v[i], sizeof u);
            std::printf(i ? " %016" PRIx64 : "%016" PRIx64, u);
        }
        std::printf("\n");
    }
    return 0;
}
