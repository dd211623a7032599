// Files and byte sources for the readers and writers of src/io: read-only opens, create-or-truncate
// opens (mode 0o666 under the umask), block reads and writes, and the I/O error texts.
// Plain C++ (no interpreter), so the fuzz harnesses link the readers without Python.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brontel::io {

// A failure of a reader or writer: what kind of failure, and its text. The bodies turn it into
// the Python exception (ValueError for every kind the file functions raise).
struct IoError {
    enum class Kind : unsigned char { Os, Eof, Nul, Utf8, Format, Memory, Overflow, Interrupted };
    Kind kind = Kind::Os;
    std::string text;
    int code = 0;  // the system's error number, for Kind::Os
};

IoError os_error(int err);  // "<system message> (os error N)"
IoError eof_error();        // "failed to fill whole buffer"
IoError nul_error();        // "file name contained an unexpected NUL byte"
IoError utf8_error();       // "stream did not contain valid UTF-8"
inline IoError format_error(std::string t) { return {IoError::Kind::Format, std::move(t)}; }

// What the readers and writers do with the interpreter that runs them. Its lock is let go around
// every call that can block on a file (open, read, write, flush, close: the open of a FIFO waits
// for its other end, which may be a thread of the same process), and pending signal handlers run
// where a call was interrupted by a signal and between the pieces of long work; a handler that
// raised (Ctrl-C) ends the work with IoError::Kind::Interrupted (the handler's error stays with the
// caller). The bodies on the interpreter side, which hold its lock, pass one; callers in plain C++
// pass none, and an interrupted call is then retried.
struct Host {
    // Runs the pending handlers (the lock held): true when one raised, which ends the work.
    bool (*raised)();
    // Lets go of the lock before a call that may block, and takes it back after it.
    void* (*let_go)();
    void (*take_back)(void*);
    // For a write in place, which runs to its end once begun: `raised` keeps the first handler's
    // exception without ending the work (true for a second one, which ends it at once), and
    // `held` tells whether one is kept (the caller raises it at the end; a call that a signal
    // interrupts while it waits, on a FIFO whose reader reads no more, ends the work then). Null:
    // nothing is kept.
    bool (*held)();
    // The host a write in place answers to (null: this one).
    const Host* in_place;
};
using SignalCheck = const Host*;
inline IoError interrupted_error() { return {IoError::Kind::Interrupted, "interrupted"}; }
// Whether a signal's handler has raised, by `check` (false without one); err is then set.
inline bool interrupted(SignalCheck check, IoError& err) {
    if (!check || !check->raised()) return false;
    err = interrupted_error();
    return true;
}
// Runs `call`, a system call that may block, with the host's lock let go; errno is kept.
template <class Call>
auto blocking(SignalCheck host, Call&& call) -> decltype(call()) {
    if (!host) return call();
    void* state = host->let_go();
    auto r = call();
    const int e = errno;
    host->take_back(state);
    errno = e;
    return r;
}

// open(2) of `path` (which must not hold a NUL byte) with O_CLOEXEC added, relative to the folder
// open at `dir` (AT_FDCWD: the working folder); an open that a signal interrupts asks `signals`
// before it is retried.
bool open_fd(std::string_view path, int flags, unsigned mode, SignalCheck signals, IoError& err, int& fd,
             int dir = AT_FDCWD);
// Whether a failed call is to be retried: it was interrupted by a signal whose handler (asked by
// `signals`) did not raise. Otherwise err holds the failure.
bool retry(SignalCheck signals, IoError& err);

// A sequential source of bytes: a file or a block of memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to n bytes; fewer only at the end of the source. Returns the count read.
    virtual bool read(void* buf, size_t n, size_t& got, IoError& err) = 0;
    // Exactly n bytes, else "failed to fill whole buffer" (or the system's error).
    bool read_exact(void* buf, size_t n, IoError& err);
    // What long reads of the source ask between their pieces (none by default).
    virtual SignalCheck signals() const { return nullptr; }
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const void* p, size_t n) : p_(static_cast<const unsigned char*>(p)), n_(n) {}
    bool read(void* buf, size_t n, size_t& got, IoError& err) override;

private:
    const unsigned char* p_;
    size_t n_;
    size_t pos_ = 0;
};

// An open file descriptor, closed by the destructor.
class File final : public ByteSource {
public:
    File() = default;
    File(File&& o) noexcept
        : fd_(std::exchange(o.fd_, -1)), signals_(o.signals_), write_behind_(o.write_behind_), written_(o.written_),
          started_(o.started_) {}
    File& operator=(File&& o) noexcept {
        if (this != &o) {
            close();
            fd_ = std::exchange(o.fd_, -1);
            signals_ = o.signals_;
            write_behind_ = o.write_behind_;
            written_ = o.written_;
            started_ = o.started_;
        }
        return *this;
    }
    ~File() override { close(); }

    // Read-only. The path must not hold a NUL byte. An open, read or write that a signal
    // interrupts (an open of a FIFO waits for its other end) asks `signals` before it is retried.
    static bool open_read(std::string_view path, File& out, IoError& err, SignalCheck signals = nullptr);
    // Write-only; created with mode 0o666 (less the umask) when absent, truncated when present.
    static bool create(std::string_view path, File& out, IoError& err, SignalCheck signals = nullptr);
    // Takes ownership of an open descriptor.
    static File adopt(int fd, SignalCheck signals) {
        File f;
        f.fd_ = fd;
        f.signals_ = signals;
        return f;
    }

    bool read(void* buf, size_t n, size_t& got, IoError& err) override;
    bool write_all(const void* buf, size_t n, IoError& err);
    // Size of the file (fstat), for random-access readers.
    bool size(uint64_t& out, IoError& err) const;
    // Size of a regular file; false for anything else (a pipe, a device) or when fstat fails.
    bool regular_size(uint64_t& out) const;
    // Reads exactly n bytes at an offset (pread), else "failed to fill whole buffer".
    bool read_at(uint64_t offset, void* buf, size_t n, IoError& err) const;
    // Reserves the blocks of `n` more bytes after `at` without changing the file's size, so a
    // large write does not allocate block by block; a file system that cannot do it is left as it is.
    void preallocate(uint64_t at, uint64_t n);
    // For a file that will be flushed to the disk once complete: the system starts writing each
    // few MiB out as soon as they are written, so the flush at the end has less to wait for.
    void write_behind() { write_behind_ = true; }
    int fd() const { return fd_; }
    SignalCheck signals() const override { return signals_; }
    // The host the file's calls answer to from now on (a write in place: its `in_place`).
    void set_signals(SignalCheck s) { signals_ = s; }
    // Closes the descriptor with the host's lock let go (a close may flush to a network file
    // system); the error of a close that reports one (the data did not reach the file).
    bool close(IoError& err);
    // Closes the descriptor as it is: for destructors and failure paths, which never touch the host.
    void close();

private:
    int fd_ = -1;
    SignalCheck signals_ = nullptr;
    bool write_behind_ = false;
    uint64_t written_ = 0, started_ = 0;  // bytes written, bytes whose writing out has started
};

// Writes through a buffer of fixed size; large blocks go straight to the file.
class BufferedWriter {
public:
    explicit BufferedWriter(File& f) : f_(f) {}
    bool write(const void* p, size_t n, IoError& err);
    bool flush(IoError& err);
    uint64_t written() const { return total_; }

private:
    static constexpr size_t kCap = size_t{1} << 16;
    File& f_;
    unsigned char buf_[kCap];
    size_t len_ = 0;
    uint64_t total_ = 0;
};

}  // namespace brontel::io
