// The rule every writer of the program follows before it writes over a
// path: what is already there must be a regular file (directly or through
// symbolic links). Writing "over" a FIFO would block or feed a stranger,
// over a device (/dev/full, a terminal) would write into it, and the
// temporary-file-and-rename writers would quietly put a regular file in the
// place of either.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace obdcore {

// Why `path` must not be written over: "not a regular file (a FIFO)" and the
// like; absent when nothing is there yet (a dangling link included) or it
// is a regular file.
std::optional<std::string> output_refusal(const std::string& path);

// The same test on an open descriptor, for writers that open the path
// themselves (and so cannot be raced between the test and the open).
std::optional<std::string> output_refusal(int fd);

// A whole file could not be written: "cannot write PATH: REASON".
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes `data` as the whole of `path`: only over nothing or a regular file
// (output_refusal), through a temporary file beside it (its name starts with
// a dot, so a listing never shows it) that is flushed to disk and renamed
// over it, so a failure leaves the old file whole and a reader never sees
// half of the new one. A symbolic link is followed and the file it points to
// replaced; an existing file keeps its permissions. No temporary is left
// behind on failure. Throws OutputError ("not a regular file (a FIFO)",
// "No space left on device").
void write_file_replacing(const std::string& path, std::string_view data);

}  // namespace obdcore
