#include "io/replace.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brontel::io {

namespace {

// The folder part of a path, with its last "/" ("" for a name alone).
std::string_view folder_of(std::string_view p) {
    const size_t k = p.rfind('/');
    return k == std::string_view::npos ? std::string_view() : p.substr(0, k + 1);
}

// Where a save to `path` lands: symbolic links followed one by one (a relative target is read from
// the link's own folder), as open(2) would follow them. `found` tells whether the last target
// exists (`st` its status); false when the path is to be opened as it is (it names no plain
// target: an error the open reports, a loop of links, a path ending in "/").
bool resolve(std::string_view path, std::string& out, bool& found, struct stat& st) {
    out.assign(path);
    for (int hops = 0; hops <= 40; ++hops) {
        if (out.empty() || out.back() == '/') return false;
        if (::lstat(out.c_str(), &st) != 0) {
            found = false;
            return errno == ENOENT;
        }
        if (!S_ISLNK(st.st_mode)) {
            found = true;
            return true;
        }
        char buf[4096];
        const ssize_t n = ::readlink(out.c_str(), buf, sizeof buf);
        if (n <= 0 || (size_t)n >= sizeof buf) return false;
        const std::string_view target(buf, (size_t)n);
        out = target[0] == '/' ? std::string(target) : std::string(folder_of(out)).append(target);
    }
    return false;
}

// A name for the temporary file beside `target`: ".<name>.<16 hex digits>.tmp", the name cut to
// 100 bytes so that the temporary's name stays within the file system's limit.
std::string temp_name(std::string_view target) {
    static std::atomic<uint64_t> counter{0};
    uint64_t r = 0;
    if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != (ssize_t)sizeof r) {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        r = ((uint64_t)ts.tv_sec * 1000000007u) ^ (uint64_t)ts.tv_nsec ^ ((uint64_t)::getpid() << 40);
    }
    r ^= counter.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed);
    static constexpr char kHex[] = "0123456789abcdef";
    const std::string_view folder = folder_of(target);
    std::string out(folder);
    out.append(".").append(target.substr(folder.size(), 100)).append(".");
    for (int k = 60; k >= 0; k -= 4) out += kHex[(r >> k) & 15];
    return out.append(".tmp");
}

// Removes `name` when it still is the file open at `fd` (a name someone else has taken since is
// left alone).
void remove_if_same(int fd, const std::string& name) {
    struct stat ours {}, now {};
    if (fd >= 0 && ::fstat(fd, &ours) == 0 && ::lstat(name.c_str(), &now) == 0 && now.st_dev == ours.st_dev &&
        now.st_ino == ours.st_ino)
        (void)::unlink(name.c_str());
}

}  // namespace

bool Replacement::open(std::string_view path, IoError& err, SignalCheck signals) {
    abandon();
    std::string target;
    bool found = false;
    struct stat st {};
    if (path.find('\0') != std::string_view::npos || !resolve(path, target, found, st) ||
        (found && !S_ISREG(st.st_mode))) {
        // A FIFO, a device, a directory or an error: the path is opened as it is.
        int fd;
        if (!open_fd(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, signals, err, fd)) return false;
        file_ = File::adopt(fd, signals);
        return true;
    }
    // The file replaced must be one this process may write, as a plain open would require.
    int old = -1;
    if (found) {
        if (!open_fd(target, O_WRONLY | O_NOCTTY, 0, signals, err, old)) return false;
        if (::fstat(old, &st) != 0 || !S_ISREG(st.st_mode)) {
            // Changed under us: the path is opened as it is now.
            ::close(old);
            int fd;
            if (!open_fd(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, signals, err, fd)) return false;
            file_ = File::adopt(fd, signals);
            return true;
        }
    }
    // A new file may be read by others once complete; the one that replaces a file is private
    // until it takes that file's mode.
    const unsigned mode = found ? 0600 : 0666;
    int fd = -1;
    std::string temp;
    for (int attempt = 0;; ++attempt) {
        temp = temp_name(target);
        if (open_fd(temp, O_WRONLY | O_CREAT | O_EXCL, mode, signals, err, fd)) break;
        if (err.code == EEXIST && attempt < 100) continue;
        if (old >= 0 && (err.code == EACCES || err.code == EPERM || err.code == EROFS || err.code == ENAMETOOLONG)) {
            // The folder takes no new file, but the file may be written: it is, in place.
            if (::ftruncate(old, 0) != 0) {
                err = os_error(errno);
                ::close(old);
                return false;
            }
            file_ = File::adopt(old, signals);
            return true;
        }
        if (old >= 0) ::close(old);
        return false;
    }
    if (old >= 0) ::close(old);
    file_ = File::adopt(fd, signals);
    file_.write_behind();
    target_ = std::move(target);
    temp_ = std::move(temp);
    replaces_ = found;
    mode_ = (uint32_t)(st.st_mode & 07777);
    uid_ = (uint32_t)st.st_uid;
    gid_ = (uint32_t)st.st_gid;
    return true;
}

bool Replacement::commit(IoError& err) {
    if (temp_.empty()) {
        file_.close();
        return true;
    }
    const int fd = file_.fd();
    if (replaces_) {
        // The owner first: a change of owner clears the set-user-ID and set-group-ID bits.
        if (::fchown(fd, (uid_t)uid_, (gid_t)gid_) != 0) (void)::fchown(fd, (uid_t)-1, (gid_t)gid_);
        (void)::fchmod(fd, (mode_t)mode_);
    }
    if (::fsync(fd) != 0) {
        err = os_error(errno);
        abandon();
        return false;
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        err = os_error(errno);
        err.text.insert(0, "Failed to replace file: ");
        abandon();
        return false;
    }
    temp_.clear();
    file_.close();
    // The rename itself reaches the disk with its folder.
    const std::string_view folder = folder_of(target_);
    const int dir = ::open(folder.empty() ? "." : std::string(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

void Replacement::abandon() {
    if (!temp_.empty()) remove_if_same(file_.fd(), temp_);
    temp_.clear();
    file_.close();
}

}  // namespace brontel::io
