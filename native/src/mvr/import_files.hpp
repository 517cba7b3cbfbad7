// Where import_mvr writes: the copy of the MVR file and the files it extracts.
// Archive entry names are outside input, so only their last component is
// ever used (a model's companions keep their path below the models folder,
// with no way out of it). Every file goes to a temporary file beside its
// target (made exclusively under a name that cannot be guessed), its data
// flushed by the thread that wrote it (fdatasync: only the import's own files
// are written out, never other programs' unwritten data on the same disk),
// and is renamed into place at the end of the import, so nothing
// half-written is ever visible. What one import
// extracts is bounded in total on the entries' declared sizes, which the
// archive reader holds every entry to.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/expected.hpp"
#include "common/files.hpp"
#include "zip/zip.hpp"

namespace quarvine::mvr {

// The last component of an archive entry name: "/" and "\" both separate
// components, empty and "." components do not count; nothing when the name
// ends in ".." or holds no component (or holds a NUL character).
std::optional<std::string> entry_last_component(std::string_view name);

// The name of the copy of `source` in the MVR folder: its last component, or
// "show.mvr" when the path has none (it ends in ".." or is a root).
std::string copy_file_name(std::string_view source);

// Files written for one import, visible only once committed.
class StagedFiles {
public:
    // `max_total`: the bytes the import may extract, the copy of the MVR
    // file not counted.
    explicit StagedFiles(std::uint64_t max_total = UINT64_MAX) : max_total_(max_total) {}
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;
    // Removes the temporary files of what was never committed.
    ~StagedFiles();

    // Creates `dir` with its parents and writes `data` to a new temporary
    // file beside dir/name. Staging one target again replaces what was
    // staged for it. Safe to call from several threads.
    Expected<void> stage(const std::filesystem::path& dir, std::string_view name, std::span<const std::uint8_t> data);
    // The same with the first `size` bytes of the open file `fd`.
    Expected<void> stage_copy(const std::filesystem::path& dir, std::string_view name, int fd, std::uint64_t size);
    // Stages a temporary file already written and closed for `target`.
    void stage(files::TempFile temp, const std::filesystem::path& target);

    // Counts `size` bytes against the total; false (and from then on
    // over_limit()) when they would pass it. Safe from several threads.
    bool reserve(std::uint64_t size);
    bool over_limit() const;
    std::uint64_t max_total() const { return max_total_; }

    // Renames every staged file (its data already flushed) over its target,
    // then flushes the folders that changed. A file that cannot be renamed
    // is removed and passed over.
    void commit();
    // commit() of several sets together.
    static void commit_all(std::initializer_list<StagedFiles*> sets);
    // Removes every staged file.
    void discard();

    std::size_t size() const;

private:
    struct Staged {
        std::filesystem::path target;
        files::TempFile temp;
    };
    const std::uint64_t max_total_;
    std::uint64_t reserved_ = 0;
    bool over_ = false;
    mutable std::mutex mutex_;
    std::vector<Staged> staged_;
    std::unordered_map<std::string, std::size_t> index_;  // target -> staged_
};

// Archive entries bound for one file: read in order, each that reads
// replacing the one before.
struct Extraction {
    std::filesystem::path dir;
    std::string name;
    std::vector<std::size_t> entries;
    // Read into memory and shown to the EntrySeen callback; every other
    // entry is streamed to its temporary file.
    bool inspect = false;
};

// Called on the reading thread with an extraction's index, the entry's index
// and its bytes, for each entry of an inspected extraction that read.
using EntrySeen = std::function<void(std::size_t, std::size_t, std::span<const std::uint8_t>)>;

// The archive entries an extraction passed over, each as "name: reason",
// gathered from the reading threads, so the import can name them.
class Refusals {
public:
    void add(std::string_view name, std::string_view reason) {
        std::lock_guard lock(mutex_);
        list_.push_back(std::string(name) + ": " + std::string(reason));
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        std::sort(list_.begin(), list_.end());
        return std::move(list_);
    }

private:
    std::mutex mutex_;
    std::vector<std::string> list_;
};

// Reads and stages every extraction, spread over a few threads. A failure
// passes the entry over (and is told to `refused` when given). The declared sizes of the whole list are counted
// against the staged files' total first: past it, nothing is read or written
// (over_limit() then tells).
void extract_all(const zip::Archive& archive, const std::vector<Extraction>& extractions, StagedFiles& staged,
                 std::uint64_t max_size, const EntrySeen& seen = nullptr, Refusals* refused = nullptr);

// extract_all() in its two steps, for a caller that does other work while
// the files are written: counting the list against the total (false when it
// passes it, and nothing may then be extracted), then the reading and
// writing.
bool reserve_extraction(const zip::Archive& archive, const std::vector<Extraction>& extractions, StagedFiles& staged,
                        std::uint64_t max_size);
void extract_reserved(const zip::Archive& archive, const std::vector<Extraction>& extractions, StagedFiles& staged,
                      std::uint64_t max_size, const EntrySeen& seen = nullptr, Refusals* refused = nullptr);

}  // namespace quarvine::mvr
