/*
 * Implements the byte sources, files and buffered writer declared in io/file.h over POSIX
 * descriptors. Every system call that may block runs inside blocking(), which lets the host's lock
 * go and restores errno afterwards. A failed call then goes to retry(), which reads that errno, so
 * retry must come straight after the call. File counts the bytes it has written and the bytes
 * whose write-out has started, which lets write_all start write-behind every 8 MiB. BufferedWriter
 * gathers small writes in a 64 KiB buffer for File::write_all, and its last bytes reach the file
 * only through flush.
 */
#include "io/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brontel::io {

IoError os_error(int err) {
    char buf[256];
    const char* msg = strerror_r(err, buf, sizeof buf);  // GNU form: returns the text
    return {IoError::Kind::Os, std::string(msg) + " (os error " + std::to_string(err) + ")", err};
}
IoError eof_error() { return {IoError::Kind::Eof, "failed to fill whole buffer"}; }
IoError nul_error() { return {IoError::Kind::Nul, "file name contained an unexpected NUL byte"}; }
IoError utf8_error() { return {IoError::Kind::Utf8, "stream did not contain valid UTF-8"}; }

// The read it calls returns fewer bytes only at the end of the source, so any short count is an
// end of input: asking 8 bytes and getting 5 gives eof_error.
bool ByteSource::read_exact(void* buf, size_t n, IoError& err) {
    size_t got = 0;
    if (!read(buf, n, got, err)) return false;
    if (got < n) {
        err = eof_error();
        return false;
    }
    return true;
}

bool MemorySource::read(void* buf, size_t n, size_t& got, IoError&) {
    // Clamped to the bytes left, so at the end this returns true with got 0; a memory source never
    // fails and never sets err.
    got = std::min(n, n_ - pos_);
    if (got) std::memcpy(buf, p_ + pos_, got);
    pos_ += got;
    return true;
}

namespace {

// Linux transfers at most this many bytes per read or write call.
constexpr size_t kMaxTransfer = size_t{1} << 30;

}  // namespace

bool retry(SignalCheck signals, IoError& err) {
    // Any error other than an interrupt is final and becomes the system's message.
    if (errno != EINTR) {
        err = os_error(errno);
        return false;
    }
    if (interrupted(signals, err)) return false;
    // A write in place keeps going through an interrupt, unless the call waited for a peer that
    // takes nothing (only a FIFO's or a device's wait is interrupted): then it ends.
    if (signals && signals->held && signals->held()) {
        err = interrupted_error();
        return false;
    }
    return true;
}

bool open_fd(std::string_view path, int flags, unsigned mode, SignalCheck signals, IoError& err, int& fd, int dir) {
    // c_str() would end the name at the first NUL and open a shorter path, so such a path is
    // refused here.
    if (path.find('\0') != std::string_view::npos) {
        err = nul_error();
        return false;
    }
    // A string_view need not end in a NUL, so the path is copied to get one for openat.
    std::string p(path);
    // fd is negative after each failed open; the loop opens again only while retry reports an
    // interrupt whose handler did not raise.
    while ((fd = blocking(signals, [&] { return ::openat(dir, p.c_str(), flags | O_CLOEXEC, (mode_t)mode); })) < 0)
        if (!retry(signals, err)) return false;
    return true;
}

bool File::open_read(std::string_view path, File& out, IoError& err, SignalCheck signals) {
    int fd;
    // adopt gives the descriptor to `out`; on failure `out` is left as it was.
    if (!open_fd(path, O_RDONLY, 0, signals, err, fd)) return false;
    out = adopt(fd, signals);
    return true;
}

bool File::create(std::string_view path, File& out, IoError& err, SignalCheck signals) {
    int fd;
    if (!open_fd(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, signals, err, fd)) return false;
    out = adopt(fd, signals);
    return true;
}

bool File::close(IoError& err) {
    if (fd_ < 0) return true;
    // fd_ is cleared before the call, so even a failed close leaves the File closed and the
    // destructor never closes the number a second time.
    const int fd = std::exchange(fd_, -1);
    // Linux frees the descriptor whatever close reports; an interrupted close is not retried.
    if (blocking(signals_, [&] { return ::close(fd); }) != 0 && errno != EINTR) {
        err = os_error(errno);
        return false;
    }
    return true;
}

void File::close() {
    // Any error is ignored, and the host is never touched.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool File::read(void* buf, size_t n, size_t& got, IoError& err) {
    got = 0;
    auto* p = static_cast<unsigned char*>(buf);
    while (got < n) {
        // Each call is capped at kMaxTransfer, so a 3 GiB read takes at least three calls.
        const ssize_t r = blocking(signals_, [&] { return ::read(fd_, p + got, std::min(n - got, kMaxTransfer)); });
        if (r < 0) {
            if (retry(signals_, err)) continue;
            return false;
        }
        // A zero return is the end of the file: got stays below n, and that short count is how
        // callers see the end.
        if (r == 0) break;
        got += (size_t)r;
    }
    return true;
}

// How much written data a file flushed at its end lets gather before its writing out is started.
constexpr uint64_t kWriteBehindBytes = uint64_t{8} << 20;

bool File::write_all(const void* buf, size_t n, IoError& err) {
    auto* p = static_cast<const unsigned char*>(buf);
    while (n > 0) {
        const ssize_t r = blocking(signals_, [&] { return ::write(fd_, p, std::min(n, kMaxTransfer)); });
        if (r < 0) {
            if (retry(signals_, err)) continue;
            return false;
        }
        // A write that takes no bytes is an error, since looping on it would never end.
        if (r == 0) {
            err = {IoError::Kind::Os, "failed to write whole buffer"};
            return false;
        }
        p += r;
        n -= (size_t)r;
        written_ += (uint64_t)r;
    }
    // Once 8 MiB or more have built up since the last start, sync_file_range starts writing out
    // [started_, written_) without waiting, and its result is ignored. Writes of 5 MiB and then 4
    // MiB start 9 MiB at offset 0 and leave started_ at 9 MiB.
    if (write_behind_ && written_ - started_ >= kWriteBehindBytes) {
        (void)blocking(signals_, [&] {
            return ::sync_file_range(fd_, (off_t)started_, (off_t)(written_ - started_), SYNC_FILE_RANGE_WRITE);
        });
        started_ = written_;
    }
    return true;
}

void File::preallocate(uint64_t at, uint64_t n) {
    // Requests under 1 MiB are skipped, and so is any range whose end would pass INT64_MAX, the
    // largest off_t. A failed fallocate is ignored, and KEEP_SIZE leaves st_size as it is.
    if (n < (uint64_t{1} << 20) || at > (uint64_t)INT64_MAX || n > (uint64_t)INT64_MAX - at) return;
    (void)blocking(signals_, [&] { return ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, (off_t)at, (off_t)n); });
}

bool File::size(uint64_t& out, IoError& err) const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        err = os_error(errno);
        return false;
    }
    out = (uint64_t)st.st_size;
    return true;
}

bool File::regular_size(uint64_t& out) const {
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out = (uint64_t)st.st_size;
    return true;
}

bool File::read_at(uint64_t offset, void* buf, size_t n, IoError& err) const {
    auto* p = static_cast<unsigned char*>(buf);
    size_t got = 0;
    // pread leaves the descriptor's offset alone, so this works from a const File; unlike read, a
    // zero return before n bytes is an error.
    while (got < n) {
        const ssize_t r = blocking(
            signals_, [&] { return ::pread(fd_, p + got, std::min(n - got, kMaxTransfer), (off_t)(offset + got)); });
        if (r < 0) {
            if (retry(signals_, err)) continue;
            return false;
        }
        if (r == 0) {
            err = eof_error();
            return false;
        }
        got += (size_t)r;
    }
    return true;
}

bool BufferedWriter::write(const void* p, size_t n, IoError& err) {
    // total_ counts every byte handed in, even when the write that follows fails.
    total_ += n;
    if (len_ + n <= kCap) {
        std::memcpy(buf_ + len_, p, n);
        len_ += n;
        return true;
    }
    // The buffer is flushed before the new bytes go anywhere, so bytes reach the file in the order
    // they were given. With len_ 60000 and n 10000, 60000 bytes are written and the 10000 start a
    // new buffer.
    if (!flush(err)) return false;
    if (n >= kCap) return f_.write_all(p, n, err);
    std::memcpy(buf_, p, n);
    len_ = n;
    return true;
}

bool BufferedWriter::flush(IoError& err) {
    if (len_ == 0) return true;
    // len_ is zeroed before the write, so after a failed flush the buffer holds nothing to write
    // again.
    size_t n = std::exchange(len_, 0);
    return f_.write_all(buf_, n, err);
}

}  // namespace brontel::io
