// resolve_gdtf_specs: fixture references as a scene names them, matched to
// the GDTF files of one folder in three attempts (the name as given, the
// name with ".gdtf", then a trimmed, lower-cased index of the folder).
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <unordered_map>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "common/files.hpp"
#include "gdtf/file_commands.hpp"
#include "json/json.hpp"

namespace quarvine::gdtf {

namespace fs = std::filesystem;

namespace {

// Text of a path as the page gets it: what is not UTF-8 becomes U+FFFD.
std::string path_text(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(raw.data());
    std::int32_t i = 0, n = static_cast<std::int32_t>(raw.size());
    while (i < n) {
        std::int32_t start = i;
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(raw.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

// The extension test on the lower-cased name. Only ASCII letters lower-case
// to "gdtf" and only "." is ".", so comparing the last five bytes without
// regard to ASCII case is the same test.
bool ends_in_gdtf(std::string_view name) {
    if (name.size() < 5) return false;
    std::string_view tail = name.substr(name.size() - 5);
    static constexpr std::string_view ext = ".gdtf";
    for (std::size_t i = 0; i < 5; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != ext[i]) return false;
    }
    return true;
}

std::string index_key(std::string_view stem) { return unicode_lower(unicode_trim(stem)); }

// The joined path's text when it names something that is not a folder.
std::optional<std::string> existing_file_path(std::string_view dir, std::string_view name) {
    std::string joined = join_path_text(dir, name);
    struct stat st {};
    if (::stat(joined.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
    return path_text(joined);
}

// Key to entry name, from one listing of the folder; the first entry that
// gives a key keeps it. Entries of every kind count.
std::unordered_map<std::string, std::string> build_index(const std::string& dir) {
    std::unordered_map<std::string, std::string> index;
    std::error_code ec;
    fs::directory_iterator it(fs::path(dir), ec);
    if (ec) return index;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = path_text(it->path().filename().native());
        if (!ends_in_gdtf(name)) continue;
        index.try_emplace(index_key(std::string_view(name).substr(0, name.size() - 5)), name);
    }
    return index;
}

}  // namespace

std::string normalize_spec_name(std::string_view spec) {
    std::size_t cut = spec.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? spec : spec.substr(cut + 1));
}

std::string join_path_text(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

std::string unicode_trim(std::string_view text) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    std::int32_t n = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < n) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(p, next, n, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    std::int32_t end = n;
    while (end > begin) {
        std::int32_t prev = end;
        UChar32 c;
        U8_PREV(p, begin, prev, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = prev;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::string unicode_lower(std::string_view text) {
    // UTF-8 to UTF-16, the full lower-case mapping of the root locale
    // (context-sensitive final sigma included), and back.
    UErrorCode err = U_ZERO_ERROR;
    std::int32_t n16 = 0;
    u_strFromUTF8WithSub(nullptr, 0, &n16, text.data(), static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr, &err);
    err = U_ZERO_ERROR;
    std::u16string src(static_cast<std::size_t>(n16), u'\0');
    u_strFromUTF8WithSub(src.data(), n16, nullptr, text.data(), static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr,
                         &err);
    if (U_FAILURE(err)) return std::string(text);
    std::u16string lower(src.size() + 16, u'\0');
    for (;;) {
        err = U_ZERO_ERROR;
        std::int32_t len = u_strToLower(lower.data(), static_cast<std::int32_t>(lower.size()), src.data(),
                                        static_cast<std::int32_t>(src.size()), "", &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            lower.resize(static_cast<std::size_t>(len));
            continue;
        }
        if (U_FAILURE(err)) return std::string(text);
        lower.resize(static_cast<std::size_t>(len));
        break;
    }
    std::string out(lower.size() * 3, '\0');
    std::int32_t n8 = 0;
    err = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &n8, lower.data(),
                static_cast<std::int32_t>(lower.size()), &err);
    if (U_FAILURE(err)) return std::string(text);
    out.resize(static_cast<std::size_t>(n8));
    return out;
}

std::string resolve_gdtf_specs(const std::string& dir, const std::vector<std::string>& specs) {
    std::unordered_map<std::string, std::string> answer;
    std::optional<std::unordered_map<std::string, std::string>> index;  // built at most once
    for (const std::string& spec : specs) {
        std::string name = normalize_spec_name(spec);
        bool has_ext = ends_in_gdtf(name);
        std::optional<std::string> found = existing_file_path(dir, name);
        if (!found && !has_ext) found = existing_file_path(dir, name + ".gdtf");
        if (!found) {
            if (!index) index = build_index(dir);
            std::string_view stem = has_ext ? std::string_view(name).substr(0, name.size() - 5) : name;
            auto it = index->find(index_key(stem));
            if (it != index->end()) found = path_text(join_path_text(dir, it->second));
        }
        if (found) answer[spec] = std::move(*found);
    }
    // A hash map: the keys come in its own order, as the answer promises no order.
    std::string out = "{";
    for (const auto& [spec, path] : answer) {
        if (out.size() > 1) out.push_back(',');
        out += json::quote(spec);
        out.push_back(':');
        out += json::quote(path);
    }
    out.push_back('}');
    return out;
}

}  // namespace quarvine::gdtf
