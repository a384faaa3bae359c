// Writing a text file the way every output of the program is written: only
// over nothing or a regular file, through a temporary file beside it that
// is flushed to disk and renamed over it, so that a failure leaves the old
// file whole and a reader never sees half of the new one.
#pragma once

#include <stdexcept>
#include <string>

namespace app {

// Writes `text` to `path`; a symbolic link is followed, so the file it
// points to is replaced. Throws std::runtime_error "cannot write PATH:
// REASON" ("not a regular file (a FIFO)", "No space left on device").
void write_text_file(const std::string& path, const std::string& text);

}  // namespace app
