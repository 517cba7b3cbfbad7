/*
 * Reads and replaces files through plain system calls, turning errno into error texts. Reads build
 * on each other: open_regular() checks the file, read_bytes() loads it and read_utf8() validates
 * it. Writes go through a TempFile, which is created beside the target, filled, flushed and
 * closed, then renamed, after which the folder is flushed. A TempFile that is dropped before its
 * rename removes its own file, so an early return needs no cleanup code.
 */
#include "common/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

namespace quarvine::files {

namespace fs = std::filesystem;

namespace {

// Call it straight after the failing system call, since a later call may overwrite errno.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

}  // namespace

// ENOENT, for example, gives "No such file or directory (os error 2)".
std::string error_text(const std::error_code& ec) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

// ENOTDIR arises when a parent in the path is a file, as in notes.txt/a.json, so nothing can exist
// there either. Other errors, such as a denied permission, do not count as missing.
bool is_not_found(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
        // The descriptor held so far is closed first, or it would leak. release() then leaves -1
        // in the source, so only one object ever closes the new one.
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

OpenedFile open_regular(const fs::path& path) {
    OpenedFile out;
    // Both lambdas hold out by reference, so they must move it explicitly: OpenedFile contains a
    // UniqueFd and cannot be copied.
    auto failed = [&](std::error_code ec) {
        out.status = is_not_found(ec) ? ReadStatus::not_found : ReadStatus::failed;
        out.error = error_text(ec);
        return std::move(out);
    };
    auto refuse = [&](const struct stat& st) {
        if (S_ISDIR(st.st_mode)) return failed(std::make_error_code(std::errc::is_a_directory));
        out.status = ReadStatus::failed;
        out.error = std::string(kNotRegular);
        return std::move(out);
    };
    // Looked at before opening, since opening a device can itself act; and
    // again on the descriptor, for a file swapped in between.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return failed(last_error());
    if (!S_ISREG(st.st_mode)) return refuse(st);
    // O_NONBLOCK matters if a FIFO has taken the file's place since the stat: the open then
    // returns at once instead of waiting for a writer, and the check on the descriptor refuses it.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return failed(last_error());
    // Refills st from the open descriptor, so the size reported below belongs to the file actually
    // opened and not to whatever the path named earlier.
    if (::fstat(fd.get(), &st) != 0) return failed(last_error());
    if (!S_ISREG(st.st_mode)) return refuse(st);
    int flags = ::fcntl(fd.get(), F_GETFL);
    // The flag was wanted only for the open, so it is cleared before the descriptor is handed out.
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    out.status = ReadStatus::ok;
    out.fd = std::move(fd);
    out.size = static_cast<std::uint64_t>(st.st_size);
    return out;
}

ReadBytes read_bytes(const fs::path& path) {
    ReadBytes out;
    OpenedFile f = open_regular(path);
    if (f.status != ReadStatus::ok) {
        out.status = f.status;
        out.error = std::move(f.error);
        return out;
    }
    // The size checked is all that is read: a file that grows meanwhile
    // cannot make the read go on.
    out.bytes.resize(static_cast<std::size_t>(f.size));
    std::size_t got = 0;
    // A read may return fewer bytes than asked for, so the loop goes on from got until the buffer
    // is full or the file ends.
    while (got < out.bytes.size()) {
        ssize_t n = ::read(f.fd.get(), out.bytes.data() + got, out.bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            // No partial content leaves with an error; status still has its initial value, failed.
            out.bytes.clear();
            out.error = error_text(last_error());
            return out;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Drops the unused tail if the file shrank after it was opened: with 100 bytes expected and 40
    // read, the result is those 40 bytes with status ok.
    out.bytes.resize(got);
    out.status = ReadStatus::ok;
    return out;
}

// Decodes each sequence and checks its value, not only its byte pattern. Empty input is valid.
bool is_valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    while (i < n) {
        // Scenes and descriptions are almost all ASCII: eight bytes at a time
        // while no byte has its high bit set.
        while (i + 8 <= n) {
            std::uint64_t word;
            // memcpy reads the word without requiring p + i to be aligned.
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        // The word loop can end exactly at the end of the input, where p[i] would be out of
        // bounds. If it stopped at a high bit, i is still at the start of that word, and the ASCII
        // bytes before the high one are stepped over singly.
        if (i >= n) break;
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        // C0 and C1 could only encode ASCII in two bytes, F5 and above would exceed U+10FFFF, and
        // 80 to BF are continuation bytes, so none of them may start a sequence.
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
        // A sequence cut off by the end of the input is invalid; this also keeps the loop below
        // inside the buffer.
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char cc = p[i + k];
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses values that would fit a shorter form, UTF-16 surrogates and values beyond
        // Unicode. E0 80 80 decodes to 0 and ED A0 80 to 0xD800, and both fail. Two-byte forms
        // need no test, as a lead of C2 already gives at least 0x80.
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
    // On invalid input out.text stays empty, so the caller gets the error and none of the content.
    if (!is_valid_utf8(text)) {
        out.status = ReadStatus::failed;
        out.error = std::string(kInvalidUtf8);
        return out;
    }
    out.text = std::move(text);
    return out;
}

Expected<void> create_dirs(const fs::path& dir) {
    // A bare file name has an empty parent path, which means the current folder, so there is
    // nothing to create.
    if (dir.empty()) return {};
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        // create_directories reports an existing folder reached through a
        // link as an error on some libstdc++ versions; accept any folder.
        std::error_code ec2;
        // ec2 is only there to select the overload that does not throw; if this check fails too,
        // the error returned is the original one.
        if (fs::is_directory(dir, ec2)) return {};
        return make_error(error_text(ec));
    }
    return {};
}

// A write may take only part of the data, so the pointer and the remaining size advance by what
// was accepted. After an error, part of the data may already be in the file.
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

namespace {

// 12 characters of 62: about 71 bits, so the name cannot be guessed ahead.
std::string random_part() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char raw[12];
    std::size_t got = 0;
    while (got < sizeof raw) {
        ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    std::string out;
    // Maps a byte to a letter or digit by its remainder: 61 gives '9' and 62 starts again at 'A'.
    for (unsigned char c : raw) out.push_back(kAlphabet[c % 62]);
    return out;
}

}  // namespace

Expected<TempFile> TempFile::create_beside(const fs::path& target, unsigned mode) {
    // Cut a long name so that the temporary one still fits NAME_MAX.
    std::string name = target.filename().string();
    // The longest result is 218 bytes: a dot, 200 of the name, another dot, 12 random characters
    // and ".tmp".
    if (name.size() > 200) name.resize(200);
    // Only a name that is already taken is worth another try, with a fresh random part; any other
    // error returns at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // It has to be in the target's own folder, because a rename cannot cross file systems.
        fs::path temp = target.parent_path() / ("." + name + "." + random_part() + ".tmp");
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            // Ownership passes to made before the permissions are set, so a failing fchmod returns
            // through its destructor and the new file is removed.
            TempFile made(UniqueFd(fd), std::move(temp), target);
            // The new version keeps the permissions the user gave the old one.
            struct stat st {};
            // fchmod is not subject to the umask, so the old bits are taken over exactly. If there
            // is no target yet, the mode given to open, less the umask, stands.
            if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd, st.st_mode & 07777) != 0)
                return make_error(error_text(last_error()));
            return made;
        }
        if (errno != EEXIST) return make_error(error_text(last_error()));
    }
    return make_error(error_text(std::make_error_code(std::errc::file_exists)));
}

// Two members carry the state: fd_ is open while content can still be written, and path_ is
// non-empty while there is a temporary file to remove. The flushing and closing methods end the
// first, a successful rename ends the second.
TempFile::TempFile(UniqueFd fd, fs::path path, fs::path target)
    : fd_(std::move(fd)), path_(std::move(path)), target_(std::move(target)) {}
TempFile::TempFile(TempFile&& o) noexcept
    : fd_(std::move(o.fd_)), path_(std::move(o.path_)), target_(std::move(o.target_)) {
    // A moved-from path is not guaranteed to be empty, and a leftover one would make the source's
    // destructor unlink the file that this object now owns.
    o.path_.clear();
}
TempFile& TempFile::operator=(TempFile&& o) noexcept {
    if (this != &o) {
        // Removes the unfinished file this object held, before its path is overwritten and lost.
        discard();
        fd_ = std::move(o.fd_);
        path_ = std::move(o.path_);
        target_ = std::move(o.target_);
        o.path_.clear();
    }
    return *this;
}
TempFile::~TempFile() { discard(); }

// Can be called repeatedly: after a rename or an earlier discard path_ is empty and nothing is
// unlinked.
void TempFile::discard() {
    fd_ = UniqueFd();
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

Expected<void> TempFile::write(const void* data, std::size_t size) {
    if (fd_.get() < 0) return make_error(error_text(std::make_error_code(std::errc::bad_file_descriptor)));
    return write_all(fd_.get(), data, size);
}

Expected<void> TempFile::copy_from(int fd, std::uint64_t size) {
    if (fd_.get() < 0) return make_error(error_text(std::make_error_code(std::errc::bad_file_descriptor)));
    // copy_file_range advances this offset itself, which is why the loop only needs to continue,
    // and why the offset of fd stays where it was.
    off_t in = 0;
    while (static_cast<std::uint64_t>(in) < size) {
        // Asks for at most 1 GiB in one call.
        const auto left = static_cast<std::size_t>(std::min<std::uint64_t>(size - in, 1u << 30));
        ssize_t n = ::copy_file_range(fd, &in, fd_.get(), nullptr, left, 0);
        if (n > 0) continue;
        if (n == 0) return {};
        if (errno == EINTR) continue;
        // Not between these two file systems (or not in this kernel): the
        // rest goes through a buffer.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return make_error(error_text(last_error()));
        std::vector<char> buf(1 << 16);
        // Carries on from wherever the kernel copy stopped: in holds the source position, and the
        // temporary file's own offset has moved along with the bytes written.
        while (static_cast<std::uint64_t>(in) < size) {
            ssize_t r = ::pread(fd, buf.data(), std::min<std::uint64_t>(size - in, buf.size()), in);
            if (r < 0) {
                if (errno == EINTR) continue;
                return make_error(error_text(last_error()));
            }
            if (r == 0) return {};
            if (auto w = write_all(fd_.get(), buf.data(), static_cast<std::size_t>(r)); !w) return w;
            in += r;
        }
        return {};
    }
    return {};
}

Expected<void> TempFile::flush() {
    if (fd_.get() < 0) return make_error(error_text(std::make_error_code(std::errc::bad_file_descriptor)));
    if (::fsync(fd_.get()) != 0) return make_error(error_text(last_error()));
    // release() empties fd_ before the close is checked, so even a close that reports an error is
    // not repeated by the destructor. If fsync fails instead, the descriptor stays open until
    // discard().
    if (::close(fd_.release()) != 0) return make_error(error_text(last_error()));
    return {};
}

Expected<void> TempFile::flush_data() {
    if (fd_.get() < 0) return make_error(error_text(std::make_error_code(std::errc::bad_file_descriptor)));
    if (::fdatasync(fd_.get()) != 0) return make_error(error_text(last_error()));
    if (::close(fd_.release()) != 0) return make_error(error_text(last_error()));
    return {};
}

// A length of 0 means up to the end of the file. The result is ignored since this only gives the
// disk a head start; the later flush is what callers rely on.
Expected<void> TempFile::close_writing_back() {
    if (fd_.get() < 0) return make_error(error_text(std::make_error_code(std::errc::bad_file_descriptor)));
    (void)::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    if (::close(fd_.release()) != 0) return make_error(error_text(last_error()));
    return {};
}

// Best effort: a file that cannot be opened is skipped and a failed flush is not reported. A
// read-only descriptor is enough, because fdatasync flushes the file's data whichever descriptor
// wrote it.
void flush_data_of(const std::vector<fs::path>& files) {
    // A flush waits mostly for the disk: many at once share its commits.
    const std::size_t threads = std::min<std::size_t>(files.size(), 32);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // fetch_add hands each index to exactly one thread, so no file is flushed twice and a slow
        // one holds up only its own thread.
        for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
            int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            (void)::fdatasync(fd);
            ::close(fd);
        }
    };
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread works too: 40 files mean 31 new threads plus the
    // caller, and a single file starts none.
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    // The threads use next and files by reference, so they must end before this function returns.
    for (auto& t : pool) t.join();
}

Expected<void> TempFile::close() {
    if (fd_.get() < 0) return make_error(error_text(std::make_error_code(std::errc::bad_file_descriptor)));
    if (::close(fd_.release()) != 0) return make_error(error_text(last_error()));
    return {};
}

Expected<void> TempFile::rename_only() {
    if (path_.empty()) return make_error(error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
    if (::rename(path_.c_str(), target_.c_str()) != 0) return make_error(error_text(last_error()));
    // Cleared only after success: a failed rename leaves path_ set, so the temporary file is still
    // removed later.
    path_.clear();
    return {};
}

Expected<void> TempFile::rename_into_place() {
    if (auto r = rename_only(); !r) return r;
    // The rename has already taken effect here and path_ is empty, so discard() has nothing left
    // to unlink.
    return sync_folder(target_.parent_path());
}

Expected<void> TempFile::commit() {
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // a file whose content was never stored. This step needs the descriptor open: after close() or
    // close_writing_back(), use rename_into_place() instead.
    if (auto r = flush_data(); !r) return r;
    return rename_into_place();
}

Expected<void> TempFile::commit_new() {
    if (auto r = flush_data(); !r) return r;
    if (path_.empty()) return make_error(error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
    // The kernel tests for an existing target and renames in one step; a separate check beforehand
    // would leave a gap in which another process could create the file.
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) return make_error(error_text(last_error()));
        // A file system without the flag: a hard link never replaces either.
        if (::link(path_.c_str(), target_.c_str()) != 0) return make_error(error_text(last_error()));
        ::unlink(path_.c_str());
    }
    path_.clear();
    return sync_folder(target_.parent_path());
}

// flock belongs to the open file, and each call opens the folder anew. A thread that already holds
// the lock would therefore wait for itself if it asked for the same folder again. Closing the
// descriptor releases it.
Expected<FolderLock> FolderLock::exclusive(const fs::path& folder) {
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return make_error(error_text(last_error()));
    while (::flock(fd.get(), LOCK_EX) != 0)
        if (errno != EINTR) return make_error(error_text(last_error()));
    return FolderLock(std::move(fd));
}

Expected<void> sync_folder(const fs::path& folder) {
    // An empty path is the parent of a bare file name and stands for the current folder.
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return make_error(error_text(last_error()));
    // Some file systems cannot flush a folder (EINVAL): their renames are as
    // durable as they get.
    if (::fsync(fd.get()) != 0 && errno != EINVAL) return make_error(error_text(last_error()));
    return {};
}

Expected<void> write_replace(const fs::path& target, std::initializer_list<std::string_view> parts, unsigned mode) {
    auto temp = TempFile::create_beside(target, mode);
    if (!temp) return make_error(temp.error());
    // The parts are written one after another with nothing between them, so the caller need not
    // join them in memory first. An early return destroys temp and with it the unfinished file.
    for (auto part : parts)
        if (auto r = temp->write(part.data(), part.size()); !r) return r;
    return temp->commit();
}

Expected<void> copy_regular(const fs::path& source, const fs::path& target) {
    // The source is opened first, so a missing or refused one fails before anything is created
    // beside the target.
    OpenedFile in = open_regular(source);
    if (in.status != ReadStatus::ok) return make_error(in.error);
    // The source's permissions are not copied: the new file takes those of an existing regular
    // target, or the default mode.
    auto out = TempFile::create_beside(target);
    if (!out) return make_error(out.error());
    std::vector<char> buf(1 << 16);
    // Counts down from the size at opening, so a source that keeps growing cannot prolong the
    // copy; one that shrank ends it early at n == 0.
    std::uint64_t left = in.size;
    while (left > 0) {
        ssize_t n =
            ::read(in.fd.get(), buf.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size())));
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error(error_text(last_error()));
        }
        if (n == 0) break;
        if (auto w = out->write(buf.data(), static_cast<std::size_t>(n)); !w) return w;
        left -= static_cast<std::uint64_t>(n);
    }
    return out->commit();
}

}  // namespace quarvine::files
