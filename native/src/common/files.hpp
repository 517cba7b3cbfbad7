// File helpers shared by the commands: whole-file reads with the not-found
// kind told apart, writes through a temporary file and a rename.
//
// Every file that replaces an earlier version is written the one way
// (`TempFile`, `write_replace`): the new content goes to a temporary file
// beside the target, its data is flushed (fdatasync), it is renamed over the
// target and the folder is flushed. A full disk, a crash or a kill at any
// moment then leaves either the old file or the new one whole, and every
// failure on the way (ENOSPC included) is an error, never a partial file.
//
// Paths come from the page and from files other programs made, so reads open
// regular files only (a FIFO would block for ever, a device such as /dev/zero
// never ends) and read no more than the size they checked; temporary files
// get an unpredictable name and are created exclusively, never through a link
// someone planted beside the target.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/expected.hpp"

namespace quarvine::files {

// The text that fills "{}" in our messages for an operating-system error.
std::string error_text(const std::error_code& ec);

// True for the errors that mean "nothing there": ENOENT and ENOTDIR.
bool is_not_found(const std::error_code& ec);

enum class ReadStatus { ok, not_found, failed };

// The refusal of a FIFO, a device or a socket where a file is to be read.
inline constexpr std::string_view kNotRegular = "not a regular file";

// An open descriptor, closed when it goes out of scope.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();
    int get() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_ = -1;
};

struct OpenedFile {
    ReadStatus status = ReadStatus::failed;
    UniqueFd fd;
    std::uint64_t size = 0;  // the length when it was opened
    std::string error;       // set when status is failed
};

// Opens a regular file for reading. A folder fails with the system's
// "Is a directory" text; a FIFO, device or socket with kNotRegular, without
// waiting for a FIFO's writer.
OpenedFile open_regular(const std::filesystem::path& path);

struct ReadBytes {
    ReadStatus status = ReadStatus::failed;
    std::vector<std::uint8_t> bytes;
    std::string error;  // set when status is failed
};

// Reads a whole regular file, at most the length it had when opened.
ReadBytes read_bytes(const std::filesystem::path& path);

struct ReadText {
    ReadStatus status = ReadStatus::failed;
    std::string text;
    std::string error;
};

// Reads a whole file and checks that it is UTF-8 ("stream did not contain
// valid UTF-8" otherwise, which is a failure, not a missing file).
ReadText read_utf8(const std::filesystem::path& path);

bool is_valid_utf8(std::string_view bytes);

inline constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";

// Creates the folder chain; existing folders are no error.
Expected<void> create_dirs(const std::filesystem::path& dir);

// Writes all bytes to an open descriptor, repeating interrupted writes.
Expected<void> write_all(int fd, const void* data, std::size_t size);

// A new file beside a target, to be renamed over it once complete. Its name
// is the target's with a random part and ".tmp" ("a.json.k3Xq9ZpW2mLc.tmp"),
// and it is created with O_EXCL and O_NOFOLLOW, so a file or link already
// there is never written through. Removed unless committed (a process killed
// before that leaves it behind, hidden, and the target untouched). When the
// target exists as a regular file, the new one takes its permission bits.
class TempFile {
public:
    static Expected<TempFile> create_beside(const std::filesystem::path& target, unsigned mode = 0644);

    TempFile(TempFile&&) noexcept;
    TempFile& operator=(TempFile&&) noexcept;
    ~TempFile();

    const std::filesystem::path& path() const { return path_; }
    Expected<void> write(const void* data, std::size_t size);
    // Appends the first `size` bytes of the open file `fd` (read from its
    // start, its offset untouched), copied inside the kernel where it can;
    // a file shorter than `size` ends the copy early.
    Expected<void> copy_from(int fd, std::uint64_t size);
    // The whole replacement: flush_data(), then rename_into_place().
    Expected<void> commit();
    // As commit(), but only when nothing is at the target yet: a file there
    // is left as it is and the answer is EEXIST's text.
    Expected<void> commit_new();
    // Flushes data and metadata (fsync) and closes.
    Expected<void> flush();
    // Closes without flushing.
    Expected<void> close();
    // Flushes the file's data (not its metadata: the rename and the folder's
    // flush carry that) and closes it; only this file's pages are written.
    Expected<void> flush_data();
    // Starts writing the file's data out (without waiting) and closes it, for
    // callers that flush many files together later (`flush_data_of`).
    Expected<void> close_writing_back();
    // Renames over the target and flushes the target's folder, so that the
    // rename itself survives a crash.
    Expected<void> rename_into_place();
    // The rename alone, for callers that rename many files into a few
    // folders and flush each folder once afterwards (`sync_folder`).
    Expected<void> rename_only();
    // Removes the file now (also what the destructor does).
    void discard();

private:
    TempFile(UniqueFd fd, std::filesystem::path path, std::filesystem::path target);
    UniqueFd fd_;
    std::filesystem::path path_, target_;
};

// An exclusive lock on a folder (flock of the folder itself, so no lock file
// is left in the user's folders), held until it goes out of scope. Other
// processes and other threads that lock the same folder wait for it; the
// system lets go of it when the process ends, however it ends.
class FolderLock {
public:
    static Expected<FolderLock> exclusive(const std::filesystem::path& folder);

private:
    explicit FolderLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

// Flushes a folder's entries (fsync of the folder), after renames into it.
Expected<void> sync_folder(const std::filesystem::path& folder);

// Flushes the data of each file (fdatasync), many at once so the file
// system commits them together; only these files' pages are written.
void flush_data_of(const std::vector<std::filesystem::path>& files);

// Writes `parts` to a TempFile beside `target` and commits it. On any
// failure the temporary file is removed and the target left as it was.
Expected<void> write_replace(const std::filesystem::path& target, std::initializer_list<std::string_view> parts,
                             unsigned mode = 0644);

// Copies a regular file (at most the length it had when opened) to `target`
// through a TempFile; an existing target is replaced.
Expected<void> copy_regular(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace quarvine::files
