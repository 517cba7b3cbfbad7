// Where import_mvr writes: the copy of the MVR file and the files it extracts.
// Archive entry names are outside input, so only their last component is
// ever used (a model's companions keep their path below the models folder,
// with no way out of it). Every file goes to a temporary file beside its
// target and is renamed into place only after the disk has been flushed
// once for the whole import, so nothing half-written is ever visible and an
// import of hundreds of files does not wait for hundreds of flushes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/expected.hpp"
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
    StagedFiles() = default;
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;
    // Removes the temporary files of what was never committed.
    ~StagedFiles();

    // Creates `dir` with its parents and writes `data` to a new temporary
    // file beside dir/name. Staging one target again replaces what was
    // staged for it. Safe to call from several threads.
    Expected<void> stage(const std::filesystem::path& dir, std::string_view name, std::span<const std::uint8_t> data);

    // Flushes each file system written to once, renames every staged file
    // over its target, then flushes the folders that changed. A file that
    // cannot be renamed is removed and passed over.
    void commit();
    // Removes every staged file.
    void discard();

    std::size_t size() const;

private:
    struct Staged {
        std::filesystem::path target;
        std::filesystem::path temp;
    };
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
};

// Called on the reading thread with an extraction's index, the entry's index
// and its bytes, for each entry that read.
using EntrySeen = std::function<void(std::size_t, std::size_t, std::span<const std::uint8_t>)>;

// Reads and stages every extraction, spread over a few threads. A failure
// passes the entry over.
void extract_all(const zip::Archive& archive, const std::vector<Extraction>& extractions, StagedFiles& staged,
                 std::uint64_t max_size, const EntrySeen& seen = nullptr);

}  // namespace quarvine::mvr
