#include "app/text_output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/output_file.hpp"

namespace app {

namespace {

[[noreturn]] void cannot_write(const std::string& path, const std::string& reason) {
    throw std::runtime_error("cannot write " + path + ": " + reason);
}

}  // namespace

void write_text_file(const std::string& path, const std::string& text) {
    namespace fs = std::filesystem;
    // The rename below would put a regular file in the place of a FIFO or a
    // device; such a target is refused instead.
    if (auto refusal = obdcore::output_refusal(path)) cannot_write(path, *refusal);
    fs::path dest(path);
    std::error_code ec;
    if (fs::is_symlink(dest, ec)) {
        fs::path resolved = fs::canonical(dest, ec);
        if (!ec) dest = resolved;
    }
    static std::atomic<unsigned> counter{0};
    const fs::path tmp = dest.parent_path() / ("." + dest.filename().string() + ".tmp-" +
                                               std::to_string(::getpid()) + "-" + std::to_string(counter++));
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) cannot_write(path, std::strerror(errno));
    auto give_up = [&](int err, bool open) {
        if (open) ::close(fd);
        ::unlink(tmp.c_str());
        cannot_write(path, std::strerror(err));
    };
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            give_up(errno, true);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // On disk before it replaces the old file, so a crash leaves one or the other.
    if (::fsync(fd) != 0) give_up(errno, true);
    if (::close(fd) != 0) give_up(errno, false);
    if (::rename(tmp.c_str(), dest.c_str()) != 0) give_up(errno, false);
}

}  // namespace app
