// Path scopes: which local files the page may reach through the file-system
// plugin and the asset protocol. The permission scope comes from the
// permission table and never changes; the picked scope grows by the paths the
// user chooses in the shell's dialogs during the run and is kept in memory only.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"
#include "shell/glob.hpp"

namespace quarvine::shell {

// The folders that base-folder variables ("$HOME", "$APPDATA", ...) stand
// for; a variable without a folder on this machine is an error where used.
struct BaseFolders {
    std::map<std::string, std::filesystem::path, std::less<>> folders;

    std::optional<std::filesystem::path> folder(std::string_view variable) const;
    // Replaces a leading variable by its folder (glob characters escaped).
    Expected<std::string> expand(std::string_view pattern) const;
};

// The variable of a base-folder number as the page's bridge sends it
// (1 = $AUDIO ... 21 = $HOME ... 23 = $TEMPLATE); nothing for other numbers.
std::optional<std::string_view> base_directory_variable(int number);

// A lexically normal absolute form, with the existing part canonical
// (symbolic links followed, "." and ".." removed).
std::filesystem::path canonical_form(const std::filesystem::path& path);

class PatternScope {
public:
    // Adds the pattern and, when it differs, the pattern of its canonical form.
    Expected<void> allow(const BaseFolders& bases, std::string_view pattern);
    Expected<void> deny(const BaseFolders& bases, std::string_view pattern);
    // Reads {"path": "..."} entries; others are ignored.
    Expected<void> add_entries(const BaseFolders& bases, const std::vector<nlohmann::json>& allow,
                               const std::vector<nlohmann::json>& deny);

    bool allows(const std::string& path) const;
    bool denies(const std::string& path) const;
    bool empty() const { return allow_.empty(); }

private:
    static Expected<void> add(std::vector<Glob>& into, const BaseFolders& bases, std::string_view pattern);
    std::vector<Glob> allow_, deny_;
};

// Files and folders the user picked; shared by the fs plugin and the asset
// protocol, written from the main thread and read from any.
class PickedScope {
public:
    void add_file(const std::filesystem::path& file);
    // `recursive`: the folder with everything below it; otherwise the folder
    // and its direct children.
    void add_folder(const std::filesystem::path& folder, bool recursive);
    bool allows(const std::string& canonical_path) const;

private:
    struct Folder {
        std::string path;
        bool recursive;
    };
    mutable std::mutex mutex_;
    std::vector<std::string> files_;
    std::vector<Folder> folders_;
};

// Both scopes together: a path is admitted when no deny pattern matches it and
// either scope allows it, matching its canonical form.
class PathScope {
public:
    PathScope(PatternScope patterns, std::shared_ptr<PickedScope> picked)
        : patterns_(std::move(patterns)), picked_(std::move(picked)) {}
    bool admits(const std::filesystem::path& path) const;

private:
    PatternScope patterns_;
    std::shared_ptr<PickedScope> picked_;
};

}  // namespace quarvine::shell
