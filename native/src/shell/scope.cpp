/*
 * Decides whether a path may be used, by comparing canonical path text with patterns and with the
 * user's picks. Patterns are expanded from folder variables and compiled when they are added;
 * picks are made canonical when they are stored. A check then makes the asked path canonical once
 * and compares strings, so each side must go through canonical_form or links and trailing slashes
 * would make equal files look different. Deny patterns are asked before either source of
 * permission.
 */
#include "shell/scope.hpp"

namespace quarvine::shell {

namespace fs = std::filesystem;

std::optional<fs::path> BaseFolders::folder(std::string_view variable) const {
    auto it = folders.find(variable);
    if (it == folders.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

Expected<std::string> BaseFolders::expand(std::string_view pattern) const {
    if (pattern.empty() || pattern[0] != '$') return std::string(pattern);
    auto end = pattern.find('/');
    std::string_view var = pattern.substr(0, end);
    std::string_view rest = end == std::string_view::npos ? std::string_view{} : pattern.substr(end);
    auto base = folder(var);
    if (!base) return make_error("unknown path variable " + std::string(var));
    std::string text = base->lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    // Only the folder is escaped: a "[" in its name must match itself, while wildcards in the rest
    // keep their meaning.
    return glob_escape(text) + std::string(rest);
}

std::optional<std::string_view> base_directory_variable(int number) {
    static constexpr std::string_view kVariables[] = {
        "$AUDIO",     "$CACHE",   "$CONFIG",   "$DATA",      "$LOCALDATA",    "$DOCUMENT", "$DOWNLOAD", "$PICTURE",
        "$PUBLIC",    "$VIDEO",   "$RESOURCE", "$TEMP",      "$APPCONFIG",    "$APPDATA",  "$APPLOCALDATA",
        "$APPCACHE",  "$APPLOG",  "$DESKTOP",  "$EXE",       "$FONT",         "$HOME",     "$RUNTIME",  "$TEMPLATE",
    };
    // The number is the place in the table counted from 1, so 1 reads index 0 and 21 reads index
    // 20, "$HOME". A name put in the middle would shift the numbers of those after it.
    if (number < 1 || number > static_cast<int>(std::size(kVariables))) return std::nullopt;
    return kVariables[number - 1];
}

fs::path canonical_form(const fs::path& path) {
    std::error_code ec;
    fs::path abs = path.is_absolute() ? path : fs::absolute(path, ec);
    if (ec) abs = path;
    // The weak form accepts a path whose last parts do not exist yet. When the file system reports
    // an error, the path is tidied as text only, without following links.
    fs::path out = fs::weakly_canonical(abs, ec);
    if (ec) out = abs.lexically_normal();
    // "dir/" and "dir" are the same folder; keep the root's own slash.
    std::string s = out.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return fs::path(s);
}

Expected<void> PatternScope::add(std::vector<Glob>& into, const BaseFolders& bases, std::string_view pattern) {
    auto expanded = bases.expand(pattern);
    if (!expanded) return Error{expanded.error()};
    auto glob = Glob::compile(*expanded, true);
    if (!glob) return Error{glob.error()};
    into.push_back(std::move(*glob));
    // The canonical form of the literal part, when a symbolic link leads there.
    std::string text = *expanded;
    std::size_t special = text.find_first_of("*?[\\");
    std::string literal = text.substr(0, special);
    std::string tail = special == std::string::npos ? std::string() : text.substr(special);
    auto slash = literal.rfind('/');
    if (special != std::string::npos && slash != std::string::npos) {
        tail = literal.substr(slash) + tail;
        literal = literal.substr(0, slash);
    }
    if (literal.empty()) return {};
    std::string canon = canonical_form(literal).string();
    if (canon != literal) {
        auto alt = Glob::compile(glob_escape(canon) + tail, true);
        if (alt) into.push_back(std::move(*alt));
    }
    return {};
}

Expected<void> PatternScope::allow(const BaseFolders& bases, std::string_view pattern) {
    return add(allow_, bases, pattern);
}
Expected<void> PatternScope::deny(const BaseFolders& bases, std::string_view pattern) {
    return add(deny_, bases, pattern);
}

Expected<void> PatternScope::add_entries(const BaseFolders& bases, const std::vector<nlohmann::json>& allow,
                                         const std::vector<nlohmann::json>& deny) {
    // Allow entries go in before deny entries. The first bad pattern ends the work, and the
    // entries added before it stay.
    for (const auto* list : {&allow, &deny}) {
        for (const auto& entry : *list) {
            const nlohmann::json* p = nullptr;
            if (entry.is_object() && entry.contains("path") && entry["path"].is_string()) p = &entry["path"];
            else if (entry.is_string()) p = &entry;
            if (!p) continue;
            auto r = list == &allow ? this->allow(bases, p->get_ref<const std::string&>())
                                    : this->deny(bases, p->get_ref<const std::string&>());
            if (!r) return r;
        }
    }
    return {};
}

bool PatternScope::allows(const std::string& path) const {
    for (const auto& g : allow_)
        if (g.matches(path)) return true;
    return false;
}

bool PatternScope::denies(const std::string& path) const {
    for (const auto& g : deny_)
        if (g.matches(path)) return true;
    return false;
}

void PickedScope::add_file(const fs::path& file) {
    // Resolved before the lock is taken, so that slow file-system access does not hold up readers.
    auto c = canonical_form(file).string();
    std::lock_guard lock(mutex_);
    files_.push_back(std::move(c));
}

void PickedScope::add_folder(const fs::path& folder, bool recursive) {
    auto c = canonical_form(folder).string();
    std::lock_guard lock(mutex_);
    folders_.push_back({std::move(c), recursive});
}

bool PickedScope::allows(const std::string& p) const {
    std::lock_guard lock(mutex_);
    for (const auto& f : files_)
        if (f == p) return true;
    for (const auto& d : folders_) {
        if (p == d.path) return true;
        // The slash at the end keeps "/a/bc" from counting as inside "/a/b". The root already ends
        // in one.
        std::string prefix = d.path == "/" ? "/" : d.path + "/";
        if (p.size() <= prefix.size() || p.compare(0, prefix.size(), prefix) != 0) continue;
        // For the folder "/a/b" without recursion, "/a/b/c" passes, but "/a/b/c/d" has a further
        // slash after the prefix and does not.
        if (d.recursive || p.find('/', prefix.size()) == std::string::npos) return true;
    }
    return false;
}

bool PathScope::admits(const fs::path& path) const {
    std::string c = canonical_form(path).string();
    // Asked first, so a deny pattern also overrules a file the user picked.
    if (patterns_.denies(c)) return false;
    if (patterns_.allows(c)) return true;
    return picked_ && picked_->allows(c);
}

}  // namespace quarvine::shell
