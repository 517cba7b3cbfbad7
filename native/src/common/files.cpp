#include "common/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace quarvine::files {

namespace fs = std::filesystem;

namespace {

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

}  // namespace

std::string error_text(const std::error_code& ec) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

bool is_not_found(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

ReadBytes read_bytes(const fs::path& path) {
    ReadBytes out;
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (f.fd < 0) {
        auto ec = last_error();
        out.status = is_not_found(ec) ? ReadStatus::not_found : ReadStatus::failed;
        out.error = error_text(ec);
        return out;
    }
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) {
        out.error = error_text(last_error());
        return out;
    }
    if (S_ISDIR(st.st_mode)) {
        out.error = error_text(std::make_error_code(std::errc::is_a_directory));
        return out;
    }
    if (st.st_size > 0) out.bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            out.bytes.clear();
            out.error = error_text(last_error());
            return out;
        }
        if (n == 0) break;
        out.bytes.insert(out.bytes.end(), buf, buf + n);
    }
    out.status = ReadStatus::ok;
    return out;
}

bool is_valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char cc = p[i + k];
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

ReadText read_utf8(const fs::path& path) {
    ReadText out;
    ReadBytes raw = read_bytes(path);
    out.status = raw.status;
    out.error = std::move(raw.error);
    if (raw.status != ReadStatus::ok) return out;
    std::string text(raw.bytes.begin(), raw.bytes.end());
    if (!is_valid_utf8(text)) {
        out.status = ReadStatus::failed;
        out.error = std::string(kInvalidUtf8);
        return out;
    }
    out.text = std::move(text);
    return out;
}

Expected<void> create_dirs(const fs::path& dir) {
    if (dir.empty()) return {};
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        // create_directories reports an existing folder reached through a
        // link as an error on some libstdc++ versions; accept any folder.
        std::error_code ec2;
        if (fs::is_directory(dir, ec2)) return {};
        return make_error(error_text(ec));
    }
    return {};
}

Expected<void> write_all(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error(error_text(last_error()));
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

Expected<void> write_replace(const fs::path& target, const fs::path& temp,
                             std::initializer_list<std::string_view> parts) {
    auto fail = [&](std::error_code ec) -> Expected<void> {
        ::unlink(temp.c_str());
        return make_error(error_text(ec));
    };
    Fd f(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (f.fd < 0) return make_error(error_text(last_error()));
    for (auto part : parts) {
        auto r = write_all(f.fd, part.data(), part.size());
        if (!r) {
            ::unlink(temp.c_str());
            return r;
        }
    }
    if (::fsync(f.fd) != 0) return fail(last_error());
    if (::close(f.release()) != 0) return fail(last_error());
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(last_error());
    return {};
}

fs::path temp_beside(const fs::path& target) {
    static std::atomic<std::uint64_t> counter{0};
    auto n = counter.fetch_add(1, std::memory_order_relaxed);
    fs::path p = target;
    p += "." + std::to_string(::getpid()) + "-" + std::to_string(n) + ".part";
    return p;
}

}  // namespace quarvine::files
