// How many threads may run in parallel: the CPU affinity mask, capped by a cgroup CPU quota, and
// the thread count asked for by KALVANI_NUM_THREADS.
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "threadpool/global.h"
#include "threadpool/pool.h"

namespace brontel::pool {
namespace {

constexpr uint64_t kNoQuota = std::numeric_limits<uint64_t>::max();

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Whether a comma-separated list holds `item`.
bool has_item(std::string_view list, std::string_view item) {
    for (;;) {
        size_t comma = list.find(',');
        if (list.substr(0, comma) == item) return true;
        if (comma == std::string_view::npos) return false;
        list.remove_prefix(comma + 1);
    }
}

std::optional<std::string> read_first_line(const std::string& path) {
    std::ifstream f(path);
    std::string line;
    if (!f || !std::getline(f, line)) return std::nullopt;
    return line;
}

std::optional<uint64_t> parse_u64(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;  // "-1" (no quota) and "max" land here
        uint64_t d = (uint64_t)(c - '0');
        if (v > (kNoQuota - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Walks from the process's group up to the mount point; the tightest quota of any ancestor holds.
uint64_t quota_v2(const std::string& group) {
    const std::string mount = "/sys/fs/cgroup";
    std::string dir = mount + group;
    if (!exists(dir + "/cgroup.controllers")) return kNoQuota;
    uint64_t quota = kNoQuota;
    for (;;) {
        if (auto line = read_first_line(dir + "/cpu.max")) {
            std::string_view l = *line;
            size_t sp = l.find(' ');
            if (sp != std::string_view::npos) {
                auto limit = parse_u64(l.substr(0, sp));
                auto period = parse_u64(l.substr(sp + 1));
                if (limit && period && *period > 0) quota = std::min(quota, *limit / *period);
            }
        }
        if (dir.size() <= mount.size()) break;
        dir.resize(dir.rfind('/'));
    }
    return quota;
}

// Mount point of the v1 "cpu" controller from /proc/self/mountinfo, and the group path as seen
// from it (a bind mount shows a sub-tree of the hierarchy).
std::optional<std::pair<std::string, std::string>> find_v1_mount(const std::string& group) {
    std::ifstream f("/proc/self/mountinfo");
    std::string line;
    while (std::getline(f, line)) {
        // id parent major:minor root mount-point options [optional...] - fstype source super-options
        size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::string tail = line.substr(dash + 3);
        if (tail.rfind("cgroup ", 0) != 0) continue;
        if (!has_item(std::string_view(tail).substr(tail.rfind(' ') + 1), "cpu")) continue;
        char root[4096], point[4096];
        if (std::sscanf(line.c_str(), "%*s %*s %*s %4095s %4095s", root, point) != 2) continue;
        std::string r = root;
        std::string g = group;
        if (r != "/") {
            if (g.rfind(r, 0) != 0) continue;
            g = g.substr(r.size());
        }
        return std::make_pair(std::string(point), g);
    }
    return std::nullopt;
}

uint64_t quota_v1(const std::string& group) {
    std::pair<std::string, std::string> candidates[2] = {{"/sys/fs/cgroup/cpu", group},
                                                          {"/sys/fs/cgroup/cpu,cpuacct", group}};
    std::optional<std::pair<std::string, std::string>> found;
    for (auto& c : candidates)
        if (exists(c.first + c.second)) {
            found = c;
            break;
        }
    if (!found) found = find_v1_mount(group);
    if (!found || !exists(found->first + found->second)) return kNoQuota;
    const std::string& mount = found->first;
    std::string dir = mount + found->second;
    uint64_t quota = kNoQuota;
    for (;;) {
        auto limit = read_first_line(dir + "/cpu.cfs_quota_us");
        auto period = read_first_line(dir + "/cpu.cfs_period_us");
        if (limit && period) {
            auto l = parse_u64(*limit), p = parse_u64(*period);
            if (l && p && *p > 0) quota = std::min(quota, *l / *p);
        }
        if (dir.size() <= mount.size()) break;
        dir.resize(dir.rfind('/'));
    }
    return quota;
}

// Whole CPUs granted by the cgroup CPU quota (rounded down), or kNoQuota.
uint64_t cgroup_quota() {
    std::ifstream f("/proc/self/cgroup");
    if (!f) return kNoQuota;
    std::string line, group;
    int version = 0;  // 1 or 2 once found; an explicit v1 "cpu" line wins over the v2 line
    while (std::getline(f, line)) {
        size_t a = line.find(':');
        size_t b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        std::string controllers = line.substr(a + 1, b - a - 1);
        std::string path = line.substr(b + 1);
        if (controllers.empty()) {
            if (version == 0) {
                version = 2;
                group = path;
            }
        } else if (has_item(controllers, "cpu")) {
            version = 1;
            group = path;
        }
    }
    if (version == 0 || group.empty() || group[0] != '/') return kNoQuota;
    if (group == "/") group.clear();
    return version == 1 ? quota_v1(group) : quota_v2(group);
}

uint64_t affinity_count() {
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) return 0;
        size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        int rc = sched_getaffinity(0, size, set);
        int err = errno;
        uint64_t n = rc == 0 ? (uint64_t)CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (rc == 0) return n;
        if (err != EINVAL) return 0;  // EINVAL: the kernel's mask is larger than ours
    }
    return 0;
}

}  // namespace

uint64_t available_parallelism() {
    uint64_t quota = std::max<uint64_t>(cgroup_quota(), 1);
    if (uint64_t n = affinity_count()) return std::min(n, quota);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? std::min((uint64_t)online, quota) : 1;
}

std::optional<uint64_t> parse_thread_count(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t d = (uint64_t)(c - '0');
        if (v > (kNoQuota - d) / 10) return std::nullopt;  // 2^64 or more
        v = v * 10 + d;
    }
    return v;
}

uint64_t default_thread_count() {
    uint64_t avail = available_parallelism();
    const char* env = std::getenv("KALVANI_NUM_THREADS");
    if (!env) return avail;
    // Bytes that are not valid UTF-8 are never ASCII digits, so they fail the parse like any other text.
    auto v = parse_thread_count(env);
    if (!v || *v == 0) return avail;
    return std::min(*v, avail);
}

}  // namespace brontel::pool
