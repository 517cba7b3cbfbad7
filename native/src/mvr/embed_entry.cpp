/*
 * Turns one JSON value, an object or a two-element array, into an EmbedEntry, and checks the path
 * text only once both strings are read. The first failing check supplies the error, so reordering
 * the checks changes which message a value with several faults gets.
 */
#include "mvr/embed_entry.hpp"

#include "call/args.hpp"
#include "json/json.hpp"

namespace quarvine::mvr {

Expected<EmbedEntry> read_embed_entry(const nlohmann::json& v) {
    constexpr std::string_view kExpected = "struct EmbedEntry";
    if (v.is_object()) {
        EmbedEntry e;
        // Fields are visited in the map's order; the first bad one decides.
        bool have_source = false, have_archive = false;
        // Other keys are ignored. A field of the wrong type is reported before a missing one:
        // {"sourcePath": 5} fails on the 5, not on the absent archiveName.
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (it.key() == "sourcePath" || it.key() == "archiveName") {
                auto s = json::read_string(it.value());
                if (!s) return Error{s.error()};
                if (it.key() == "sourcePath") {
                    e.source_path = std::move(*s);
                    have_source = true;
                } else {
                    e.archive_name = std::move(*s);
                    have_archive = true;
                }
            }
        }
        // Declared order: archiveName, then sourcePath.
        if (!have_archive) return make_error("missing field `archiveName`");
        if (!have_source) return make_error("missing field `sourcePath`");
        if (auto ok = check_path_text(e.source_path); !ok) return Error{ok.error()};
        return e;
    }
    if (v.is_array()) {
        auto too_short = [&](std::size_t n) {
            return make_error("invalid length " + std::to_string(n) + ", expected " + std::string(kExpected) +
                              " with 2 elements");
        };
        // Length is tested between reads: [] reports length 0 and ["a"] length 1, but [5] fails on
        // the 5 before its length matters.
        if (v.size() < 1) return too_short(0);
        auto a = json::read_string(v[0]);
        if (!a) return Error{a.error()};
        if (v.size() < 2) return too_short(1);
        auto b = json::read_string(v[1]);
        if (!b) return Error{b.error()};
        // Extra elements are refused only after the first two have been read as strings.
        if (v.size() > 2)
            return make_error("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
        if (auto ok = check_path_text(*b); !ok) return Error{ok.error()};
        return EmbedEntry{std::move(*b), std::move(*a)};  // [archiveName, sourcePath]
    }
    return make_error(json::invalid_type(v, kExpected));
}

}  // namespace quarvine::mvr
