// The file a save writes: a regular file is replaced whole or not at all. The new contents go to a
// temporary file beside the file they replace (in the directory of the path's last symbolic link
// target, so a link keeps pointing at them), which is flushed to the disk and renamed over the old
// one only once complete; an interrupt or an error removes the temporary and leaves the old file as
// it was. A replaced file keeps its mode and, where the process may give it, its owner; a new one
// gets 0o666 less the umask. Plain C++ (no interpreter).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "io/file.h"

namespace brontel::io {

class Replacement {
public:
    Replacement() = default;
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    // Removes the temporary file unless commit() has succeeded.
    ~Replacement() { abandon(); }

    // Opens what a save to `path` writes: a temporary file beside the regular file at `path` (or
    // where a new one is to be made); the path itself for anything else (a FIFO, a device such as
    // /dev/null, which are written as they are, or a directory, which fails as an open would).
    // Where the directory lets no new file be made but the existing file may be written (a
    // writable file in a read-only directory), that file is written in place, as a plain open
    // would. False with the system's error: the path cannot be written.
    bool open(std::string_view path, IoError& err, SignalCheck signals);
    File& file() { return file_; }
    // Completes the save once every byte is written: the temporary file is flushed to the disk,
    // given the replaced file's mode and owner, and renamed over it (then the directory is
    // flushed). False with the error ("Failed to replace file: ..." for the rename); the
    // temporary is then removed and the old file is untouched.
    bool commit(IoError& err);
    // Closes the file, and removes the temporary file (a file of our own making, never one the
    // user had).
    void abandon();

private:
    File file_;
    std::string target_;  // the file replaced
    std::string temp_;    // empty: the target itself is written
    bool replaces_ = false;  // the target exists: its mode and owner are given to the new file
    uint32_t mode_ = 0, uid_ = 0, gid_ = 0;
};

}  // namespace brontel::io
