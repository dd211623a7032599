#include "io/replace.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// A name for the temporary file beside `name`: ".<name>.<16 hex digits>.tmp", the name cut to
// 100 bytes so that the temporary's name stays within the file system's limit.
std::string temp_name(std::string_view name) {
    static std::atomic<uint64_t> counter{0};
    uint64_t r = 0;
    if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != (ssize_t)sizeof r) {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        r = ((uint64_t)ts.tv_sec * 1000000007u) ^ (uint64_t)ts.tv_nsec ^ ((uint64_t)::getpid() << 40);
    }
    r ^= counter.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(".");
    out.append(name.substr(0, 100)).append(".");
    for (int k = 60; k >= 0; k -= 4) out += kHex[(r >> k) & 15];
    return out.append(".tmp");
}

// Removes `name` in `dir` when it still is the file open at `fd` (a name someone else has taken
// since is left alone).
void remove_if_same(int dir, int fd, const std::string& name) {
    struct stat ours {}, now {};
    if (fd >= 0 && ::fstat(fd, &ours) == 0 && ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == ours.st_dev && now.st_ino == ours.st_ino)
        (void)::unlinkat(dir, name.c_str(), 0);
}

// The names of the extended attributes of the file at `fd`, each ended by a NUL byte; empty where
// the file system has none. False: they cannot be read.
bool xattr_names(int fd, std::string& out) {
    for (;;) {
        const ssize_t n = ::flistxattr(fd, nullptr, 0);
        if (n < 0) return errno == ENOTSUP;
        out.resize((size_t)n);
        if (n == 0) return true;
        const ssize_t m = ::flistxattr(fd, out.data(), out.size());
        if (m >= 0) {
            out.resize((size_t)m);
            return true;
        }
        if (errno != ERANGE) return false;  // grown meanwhile: asked again
    }
}

// The value of the attribute `name` of the file at `fd`: false when it is absent or unreadable.
bool xattr_value(int fd, const char* name, std::string& out) {
    for (;;) {
        const ssize_t n = ::fgetxattr(fd, name, nullptr, 0);
        if (n < 0) return false;
        out.resize((size_t)n);
        if (n == 0) return true;
        const ssize_t m = ::fgetxattr(fd, name, out.data(), out.size());
        if (m >= 0) {
            out.resize((size_t)m);
            return true;
        }
        if (errno != ERANGE) return false;
    }
}

template <class F>
void for_each_name(const std::string& names, F&& f) {
    for (size_t at = 0; at < names.size();) {
        const char* name = names.c_str() + at;
        const size_t len = std::strlen(name);
        if (len) f(name);
        at += len + 1;
    }
}

// Gives the file at `to` the extended attributes of the file at `from` (user attributes, ACLs,
// security labels: whatever the process may read), and takes from it those that `from` lacks (an
// access ACL inherited from a folder's default one). False: one could not be read, given or taken.
bool copy_xattrs(int from, int to) {
    std::string names, theirs, value, have;
    if (!xattr_names(from, names) || !xattr_names(to, theirs)) return false;
    bool ok = true;
    for_each_name(names, [&](const char* name) {
        if (!ok) return;
        if (!xattr_value(from, name, value)) {
            ok = errno == ENODATA;  // removed meanwhile
            return;
        }
        if (xattr_value(to, name, have) && have == value) return;
        ok = ::fsetxattr(to, name, value.data(), value.size(), 0) == 0;
    });
    for_each_name(theirs, [&](const char* name) {
        if (!ok) return;
        if (::fgetxattr(from, name, nullptr, 0) >= 0 || errno != ENODATA) return;
        ok = ::fremovexattr(to, name) == 0 || errno == ENODATA;
    });
    return ok;
}

// Whether the file at `fd` is mounted on its own, apart from its folder at `dir` (the mount
// ids differ; a system that does not tell them is taken to say no: the rename then fails).
bool mounted_apart(int dir, int fd) {
    struct statx a {}, b {};
    return ::statx(dir, "", AT_EMPTY_PATH, STATX_MNT_ID, &a) == 0 && ::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &b) == 0 &&
           (a.stx_mask & b.stx_mask & STATX_MNT_ID) && a.stx_mnt_id != b.stx_mnt_id;
}

}  // namespace

bool Replacement::open_as_is(std::string_view path, IoError& err, SignalCheck signals) {
    if (!File::create(path, file_, err, signals)) return false;
    if (signals && signals->in_place) file_.set_signals(signals->in_place);
    return true;
}

bool Replacement::open_in_place(int fd, IoError& err, SignalCheck signals) {
    if (signals && signals->in_place) signals = signals->in_place;
    file_ = File::adopt(fd, signals);
    while (blocking(signals, [&] { return ::ftruncate(fd, 0); }) != 0) {
        if (!retry(nullptr, err)) {
            file_.close();
            return false;
        }
    }
    return true;
}

void Replacement::close_folder() {
    if (old_ >= 0) ::close(old_);
    if (dir_ >= 0) ::close(dir_);
    old_ = dir_ = -1;
}

bool Replacement::open(std::string_view path, IoError& err, SignalCheck signals) {
    abandon();
    std::string target;
    bool found = false;
    struct stat st {};
    // A FIFO, a device, a directory or an error: the path is opened as it is.
    if (path.find('\0') != std::string_view::npos || !resolve(path, target, found, st) ||
        (found && !S_ISREG(st.st_mode)))
        return open_as_is(path, err, signals);
    const std::string_view folder = folder_of(target);
    if (!open_fd(folder.empty() ? std::string_view(".") : folder, O_PATH | O_DIRECTORY, 0, signals, err, dir_))
        return false;
    name_.assign(target, folder.size());
    // The file replaced must be one this process may write, as a plain open would require.
    struct stat dir_st {};
    bool in_place = false;
    if (found) {
        if (!open_fd(name_, O_WRONLY | O_NOCTTY, 0, signals, err, old_, dir_)) {
            close_folder();
            return false;
        }
        if (::fstat(old_, &st) != 0 || !S_ISREG(st.st_mode)) {
            // Changed under us: the path is opened as it is now.
            close_folder();
            return open_as_is(path, err, signals);
        }
        // Another user's file in a sticky folder (/tmp) may be written but not replaced; nor can
        // a file mounted on its own.
        const uid_t me = ::geteuid();
        in_place = ::fstat(dir_, &dir_st) == 0 &&
                   (((dir_st.st_mode & S_ISVTX) && me != 0 && st.st_uid != me && dir_st.st_uid != me) ||
                    mounted_apart(dir_, old_));
    }
    // A new file may be read by others once complete; the one that replaces a file is private
    // until it takes that file's mode.
    int fd = -1;
    for (int attempt = 0; !in_place; ++attempt) {
        temp_ = temp_name(name_);
        if (open_fd(temp_, O_WRONLY | O_CREAT | O_EXCL, found ? 0600 : 0666, signals, err, fd, dir_)) break;
        temp_.clear();
        if (err.code == EEXIST && attempt < 100) continue;
        // The folder takes no new file, but the file may be written: it is, in place.
        if (old_ >= 0 && (err.code == EACCES || err.code == EPERM || err.code == EROFS || err.code == ENAMETOOLONG)) {
            in_place = true;
            break;
        }
        close_folder();
        return false;
    }
    if (!in_place && found) {
        // The replacement gets the file's owner and group (the owner first: a change of owner
        // clears what the attributes give), then its extended attributes; where it cannot, the
        // file is written in place, as it keeps them.
        struct stat tst {};
        in_place = ::fstat(fd, &tst) != 0 ||
                   ((tst.st_uid != st.st_uid || tst.st_gid != st.st_gid) && ::fchown(fd, st.st_uid, st.st_gid) != 0) ||
                   !copy_xattrs(old_, fd);
        if (in_place) {
            remove_if_same(dir_, fd, temp_);
            ::close(fd);
            temp_.clear();
        }
    }
    if (in_place) {
        const int old = std::exchange(old_, -1);
        close_folder();
        return open_in_place(old, err, signals);
    }
    file_ = File::adopt(fd, signals);
    file_.write_behind();
    mode_ = (uint32_t)(st.st_mode & 07777);
    return true;
}

bool Replacement::commit(IoError& err) {
    if (temp_.empty()) {
        const SignalCheck host = file_.signals();
        if (!file_.close(err)) return false;
        // The file is whole: an interrupt held while it was written is raised now.
        if (host && host->held && host->held()) {
            err = interrupted_error();
            return false;
        }
        return true;
    }
    const int fd = file_.fd();
    const SignalCheck host = file_.signals();
    if (old_ >= 0) {
        // A write takes a file's capabilities away: what the writes took is given back.
        if (!copy_xattrs(old_, fd) || ::fchmod(fd, (mode_t)mode_) != 0) {
            err = os_error(errno);
            abandon();
            return false;
        }
    }
    if (blocking(host, [&] { return ::fsync(fd); }) != 0) {
        err = os_error(errno);
        abandon();
        return false;
    }
    if (blocking(host, [&] { return ::renameat(dir_, temp_.c_str(), dir_, name_.c_str()); }) != 0) {
        err = os_error(errno);
        err.text.insert(0, "Failed to replace file: ");
        abandon();
        return false;
    }
    temp_.clear();
    IoError flushed;  // the data reached the disk before the rename: a close can lose nothing
    (void)file_.close(flushed);
    // The rename itself reaches the disk with its folder.
    const int dir = ::openat(dir_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)blocking(host, [&] { return ::fsync(dir); });
        ::close(dir);
    }
    close_folder();
    return true;
}

void Replacement::abandon() {
    if (!temp_.empty()) remove_if_same(dir_, file_.fd(), temp_);
    temp_.clear();
    file_.close();
    close_folder();
}

}  // namespace brontel::io
