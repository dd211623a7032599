// The file a save writes: a regular file is replaced whole or not at all. The new contents go to a
// temporary file beside the file they replace (in the folder of the path's last symbolic link
// target, so a link keeps pointing at them; named relative to that folder, so a path near the
// system's length limit works as an open would), which is flushed to the disk and renamed over the
// old one only once complete; an interrupt or an error removes the temporary and leaves the old
// file as it was. The replacement gets the replaced file's mode, owner, group and extended
// attributes (ACLs and security labels among them); where it cannot get them all, or the old file
// cannot be replaced (another user's file in a sticky folder, a file mounted on its own, a folder
// that takes no new file), the file is written in place, as a plain open would, and that write,
// once begun, runs to its end through an interrupt. A new file gets 0o666 less the umask. Plain
// C++ (no interpreter).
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
    // where a new one is to be made); the existing file itself, truncated, where it is written in
    // place; the path as it is for anything else (a FIFO or a device such as /dev/null, which are
    // written in place too, or a directory, which fails as an open would). False with the
    // system's error: the path cannot be written.
    bool open(std::string_view path, IoError& err, SignalCheck signals);
    File& file() { return file_; }
    // What the writer asks between its pieces: the host given to open(), or, for a write in
    // place, its `in_place` (an interrupt then waits for the end of the write).
    SignalCheck signals() const { return file_.signals(); }
    // Completes the save once every byte is written: the temporary file gets the replaced file's
    // extended attributes and mode, is flushed to the disk and renamed over it (then the folder is
    // flushed). False with the error ("Failed to replace file: ..." for the rename); the temporary
    // is then removed and the old file is untouched. A file written in place is closed; an
    // interrupt held while it was written is then reported (err Interrupted).
    bool commit(IoError& err);
    // Closes the file, and removes the temporary file (a file of our own making, never one the
    // user had).
    void abandon();

private:
    bool open_as_is(std::string_view path, IoError& err, SignalCheck signals);
    bool open_in_place(int fd, IoError& err, SignalCheck signals);
    void close_folder();

    File file_;
    int dir_ = -1;        // the target's folder (O_PATH), while a temporary file is written
    int old_ = -1;        // the file replaced, open for its attributes
    std::string name_;    // the target's name in its folder
    std::string temp_;    // the temporary's name in the folder; empty: the file is written in place
    uint32_t mode_ = 0;   // the replaced file's mode
};

}  // namespace brontel::io
