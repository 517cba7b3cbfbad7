#include "mvr/import_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "common/files.hpp"

namespace quarvine::mvr {

namespace fs = std::filesystem;

namespace {

// A temporary file beside `target`, created anew (never through a link or a
// file planted under that name).
int create_temp(const fs::path& target, fs::path& temp) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp = files::temp_beside(target);
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Flushes a folder's entries (the renames into it).
void sync_dir(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

std::optional<std::string> entry_last_component(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    std::string_view last;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
        std::string_view part = name.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == ".") continue;
        last = part;
    }
    if (last.empty() || last == "..") return std::nullopt;
    return std::string(last);
}

std::string copy_file_name(std::string_view source) { return entry_last_component(source).value_or("show.mvr"); }

StagedFiles::~StagedFiles() { discard(); }

Expected<void> StagedFiles::stage(const fs::path& dir, std::string_view name, std::span<const std::uint8_t> data) {
    (void)files::create_dirs(dir);  // a failure shows in the write
    fs::path target = dir / fs::path(std::string(name));
    fs::path temp;
    int fd = create_temp(target, temp);
    if (fd < 0) return make_error(files::error_text(std::error_code(errno, std::generic_category())));
    auto written = files::write_all(fd, data.data(), data.size());
    if (::close(fd) != 0 && written)
        written = make_error(files::error_text(std::error_code(errno, std::generic_category())));
    if (!written) {
        ::unlink(temp.c_str());
        return written;
    }
    std::lock_guard lock(mutex_);
    auto [it, added] = index_.try_emplace(target.native(), staged_.size());
    if (!added) {
        ::unlink(staged_[it->second].temp.c_str());
        staged_[it->second].temp = std::move(temp);
        return {};
    }
    staged_.push_back(Staged{std::move(target), std::move(temp)});
    return {};
}

void StagedFiles::commit() {
    std::vector<Staged> staged;
    {
        std::lock_guard lock(mutex_);
        staged.swap(staged_);
        index_.clear();
    }
    if (staged.empty()) return;
    // One flush per file system: the data of every staged file reaches the
    // disk before any name points at it.
    std::vector<dev_t> flushed;
    std::vector<fs::path> dirs;
    for (const auto& s : staged) {
        fs::path dir = s.target.parent_path();
        if (std::find(dirs.begin(), dirs.end(), dir) != dirs.end()) continue;
        dirs.push_back(dir);
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && std::find(flushed.begin(), flushed.end(), st.st_dev) == flushed.end()) {
            flushed.push_back(st.st_dev);
            (void)::syncfs(fd);
        }
        ::close(fd);
    }
    for (const auto& s : staged)
        if (::rename(s.temp.c_str(), s.target.c_str()) != 0) ::unlink(s.temp.c_str());
    for (const auto& dir : dirs) sync_dir(dir);
}

void StagedFiles::discard() {
    std::lock_guard lock(mutex_);
    for (const auto& s : staged_) ::unlink(s.temp.c_str());
    staged_.clear();
    index_.clear();
}

std::size_t StagedFiles::size() const {
    std::lock_guard lock(mutex_);
    return staged_.size();
}

void extract_all(const zip::Archive& archive, const std::vector<Extraction>& extractions, StagedFiles& staged,
                 std::uint64_t max_size, const EntrySeen& seen) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (;;) {
            std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= extractions.size()) return;
            const Extraction& x = extractions[i];
            for (std::size_t index : x.entries) {
                try {
                    auto opened = archive.open_entry(index);
                    if (!opened) continue;
                    auto data = archive.read(*opened, max_size);
                    if (!data) continue;
                    if (seen) seen(i, index, *data);
                    (void)staged.stage(x.dir, x.name, *data);
                } catch (const std::exception&) {
                    // Out of memory for one entry: it is passed over like any
                    // other entry that cannot be read.
                }
            }
        }
    };
    // Inflating and writing overlap well on a few threads; more gain little
    // and take cores from the window.
    const std::size_t threads =
        std::min<std::size_t>({4, std::max(1u, std::thread::hardware_concurrency()), (extractions.size() + 15) / 16});
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
}

}  // namespace quarvine::mvr
