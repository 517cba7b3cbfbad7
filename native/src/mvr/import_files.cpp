#include "mvr/import_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>
#include <unordered_set>

#include "common/files.hpp"

namespace quarvine::mvr {

namespace fs = std::filesystem;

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
    auto temp = files::TempFile::create_beside(target);
    if (!temp) return make_error(temp.error());
    if (auto w = temp->write(data.data(), data.size()); !w) return w;
    if (auto c = temp->close_writing_back(); !c) return c;
    stage(std::move(*temp), target);
    return {};
}

Expected<void> StagedFiles::stage_copy(const fs::path& dir, std::string_view name, int fd, std::uint64_t size) {
    (void)files::create_dirs(dir);  // a failure shows in the write
    fs::path target = dir / fs::path(std::string(name));
    auto temp = files::TempFile::create_beside(target);
    if (!temp) return make_error(temp.error());
    if (auto w = temp->copy_from(fd, size); !w) return w;
    if (auto c = temp->close_writing_back(); !c) return c;
    stage(std::move(*temp), target);
    return {};
}

void StagedFiles::stage(files::TempFile temp, const fs::path& target) {
    std::lock_guard lock(mutex_);
    auto [it, added] = index_.try_emplace(target.native(), staged_.size());
    if (!added) {
        staged_[it->second].temp = std::move(temp);  // the earlier one is removed
        return;
    }
    staged_.push_back(Staged{target, std::move(temp)});
}

bool StagedFiles::reserve(std::uint64_t size) {
    std::lock_guard lock(mutex_);
    if (over_ || size > max_total_ - reserved_) {
        over_ = true;
        return false;
    }
    reserved_ += size;
    return true;
}

bool StagedFiles::over_limit() const {
    std::lock_guard lock(mutex_);
    return over_;
}

void StagedFiles::commit() { commit_all({this}); }

void StagedFiles::commit_all(std::initializer_list<StagedFiles*> sets) {
    std::vector<Staged> staged;
    for (StagedFiles* set : sets) {
        std::lock_guard lock(set->mutex_);
        for (auto& s : set->staged_) staged.push_back(std::move(s));
        set->staged_.clear();
        set->index_.clear();
    }
    if (staged.empty()) return;
    // Each file's data is flushed (its writeback started as it was written,
    // fdatasync of all of them at once now), so the import writes out only its
    // own files, never what other programs left unwritten on the same disk;
    // the folders are flushed after the renames.
    std::vector<fs::path> files;
    files.reserve(staged.size());
    for (const auto& s : staged) files.push_back(s.temp.path());
    files::flush_data_of(files);
    std::vector<fs::path> dirs;
    std::unordered_set<std::string> seen;  // a hostile archive may spread its files over many folders
    for (const auto& s : staged) {
        fs::path dir = s.target.parent_path();
        if (seen.insert(dir.native()).second) dirs.push_back(dir);
    }
    // A file that cannot be renamed is removed with its TempFile.
    for (auto& s : staged) (void)s.temp.rename_only();
    for (const auto& dir : dirs) (void)files::sync_folder(dir);
}

void StagedFiles::discard() {
    std::lock_guard lock(mutex_);
    staged_.clear();  // each TempFile removes its file
    index_.clear();
}

std::size_t StagedFiles::size() const {
    std::lock_guard lock(mutex_);
    return staged_.size();
}

namespace {

// What reading an entry may write: its declared size (stored entries are
// their compressed bytes), to which the archive reader holds it.
std::uint64_t declared_size(const zip::EntryInfo& e) { return e.method == 0 ? e.compressed_size : e.uncompressed_size; }

// Streams one entry into a new temporary file for dir/name
// (the folder made already); the reason it was not, or nothing.
std::optional<std::string> stream_entry(const zip::Archive& archive, const zip::OpenedEntry& opened,
                                        const fs::path& dir, const std::string& name, StagedFiles& staged,
                                        std::uint64_t max_size) {
    fs::path target = dir / fs::path(name);
    auto temp = files::TempFile::create_beside(target);
    if (!temp) return "its file could not be made";
    auto written = archive.read_to(
        opened, [&](std::span<const std::uint8_t> piece) { return temp->write(piece.data(), piece.size()); }, max_size);
    if (!written) return written.error();
    // Closed now, so that many staged files hold no descriptors.
    if (!temp->close_writing_back()) return "its file could not be written";
    staged.stage(std::move(*temp), target);
    return std::nullopt;
}

}  // namespace

bool reserve_extraction(const zip::Archive& archive, const std::vector<Extraction>& extractions, StagedFiles& staged,
                        std::uint64_t max_size) {
    // The whole list is counted against the total on its declared sizes
    // first, so an extraction past it writes nothing at all.
    std::uint64_t declared = 0;
    for (const auto& x : extractions)
        for (std::size_t index : x.entries)
            if (archive.check_declared(index, max_size)) declared += declared_size(archive.entry(index));
    return staged.reserve(declared);
}

void extract_reserved(const zip::Archive& archive, const std::vector<Extraction>& extractions, StagedFiles& staged,
                      std::uint64_t max_size, const EntrySeen& seen, Refusals* refused) {
    // Each folder is made once, not for every file in it; a failure shows
    // when a file in it is made.
    {
        std::unordered_set<std::string_view> made;
        for (const auto& x : extractions)
            if (made.insert(x.dir.native()).second) (void)files::create_dirs(x.dir);
    }
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (;;) {
            std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= extractions.size()) return;
            const Extraction& x = extractions[i];
            for (std::size_t index : x.entries) {
                // Refused on its declaration (too large, an absurd ratio):
                // passed over without reading. Reading holds the others to
                // the declared sizes counted above.
                const auto refuse = [&](std::string_view reason) {
                    if (refused) refused->add(archive.entry(index).name, reason);
                };
                if (auto declared = archive.check_declared(index, max_size); !declared) {
                    refuse(declared.error());
                    continue;
                }
                try {
                    auto opened = archive.open_entry(index);
                    if (!opened) {
                        refuse(opened.error());
                        continue;
                    }
                    if (!x.inspect) {
                        if (auto failed = stream_entry(archive, *opened, x.dir, x.name, staged, max_size))
                            refuse(*failed);
                        continue;
                    }
                    auto data = archive.read(*opened, max_size);
                    if (!data) {
                        refuse(data.error());
                        continue;
                    }
                    if (seen) seen(i, index, *data);
                    (void)staged.stage(x.dir, x.name, *data);
                } catch (const std::exception& e) {
                    // Out of memory for one entry: it is passed over like any
                    // other entry that cannot be read.
                    refuse(e.what());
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

void extract_all(const zip::Archive& archive, const std::vector<Extraction>& extractions, StagedFiles& staged,
                 std::uint64_t max_size, const EntrySeen& seen, Refusals* refused) {
    if (!reserve_extraction(archive, extractions, staged, max_size)) return;
    extract_reserved(archive, extractions, staged, max_size, seen, refused);
}

}  // namespace quarvine::mvr
