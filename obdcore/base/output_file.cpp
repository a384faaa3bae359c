#include "base/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace obdcore {

namespace {

std::optional<std::string> refusal_for(mode_t mode) {
    if (S_ISREG(mode)) return std::nullopt;
    const char* what = S_ISDIR(mode)    ? "a directory"
                       : S_ISFIFO(mode) ? "a FIFO"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "a special file";
    return std::string("not a regular file (") + what + ")";
}

[[noreturn]] void cannot_write(const std::string& path, const std::string& reason) {
    throw OutputError("cannot write " + path + ": " + reason);
}

}  // namespace

std::optional<std::string> output_refusal(const std::string& path) {
    struct stat st {};
    // stat follows links: a link to a regular file is fine, a link to a
    // device is the device.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return refusal_for(st.st_mode);
}

std::optional<std::string> output_refusal(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return refusal_for(st.st_mode);
}

void write_file_replacing(const std::string& path, std::string_view data) {
    namespace fs = std::filesystem;
    // The rename below would put a regular file in the place of a FIFO or a
    // device; such a target is refused instead.
    if (auto refusal = output_refusal(path)) cannot_write(path, *refusal);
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
    struct stat st {};
    if (::stat(dest.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);  // keep the old file's mode
    const char* p = data.data();
    std::size_t left = data.size();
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

}  // namespace obdcore
