/*
 * Reads typed arguments out of a call's payload by key, including lists that pair a source path
 * with an archive name. Single values go through lookup and a conversion; embed_list runs
 * read_embed_entry over an array and stops at the first bad item. Failures come back as Expected
 * errors, with the key and command in the text where arg_error wraps the reason.
 */
#include "commands/args.hpp"

#include "json/json.hpp"

namespace quarvine {

namespace {
constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
}

Error ArgReader::arg_error(std::string_view key, std::string_view reason) const {
    return make_error("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason));
}

// The pointer in the result leads into the payload, so it is valid only while the payload lives
// unchanged.
Expected<const nlohmann::json*> ArgReader::lookup(std::string_view key, bool missing_ok) const {
    if (std::holds_alternative<std::vector<std::uint8_t>>(payload_)) {
        return arg_error(key, "command " + command_ + " expected a value for key " + std::string(key) +
                                  " but the IPC call used a bytes payload");
    }
    const auto& args = std::get<nlohmann::json>(payload_);
    if (args.is_object()) {
        auto it = args.find(std::string(key));
        if (it != args.end()) return &*it;
    }
    // The cast gives nullptr the pointer type the Expected holds; a caller passing true must test
    // for null before dereferencing.
    if (missing_ok) return static_cast<const nlohmann::json*>(nullptr);
    return arg_error(key, "command " + command_ + " missing required key " + std::string(key));
}

Expected<std::string> ArgReader::text(std::string_view key) const {
    auto v = lookup(key, false);
    if (!v) return Error{v.error()};
    auto s = json::read_string(**v);
    if (!s) return arg_error(key, s.error());
    return std::move(*s);
}

Expected<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
    auto v = lookup(key, true);
    if (!v) return Error{v.error()};
    // The pointer is tested first because an absent key has no JSON value to ask is_null of.
    if (*v == nullptr || (*v)->is_null()) return std::optional<std::string>{};
    auto s = json::read_string(**v);
    if (!s) return arg_error(key, s.error());
    return std::optional<std::string>(std::move(*s));
}

Expected<std::uint32_t> ArgReader::u32(std::string_view key) const {
    auto v = lookup(key, false);
    if (!v) return Error{v.error()};
    auto n = json::read_u32(**v);
    if (!n) return arg_error(key, n.error());
    return *n;
}

Expected<std::vector<std::uint8_t>> ArgReader::bytes(std::string_view key) const {
    auto v = lookup(key, false);
    if (!v) return Error{v.error()};
    auto b = json::read_bytes(**v);
    if (!b) return arg_error(key, b.error());
    return std::move(*b);
}

Expected<std::vector<std::string>> ArgReader::text_list(std::string_view key) const {
    auto v = lookup(key, false);
    if (!v) return Error{v.error()};
    auto l = json::read_string_list(**v);
    if (!l) return arg_error(key, l.error());
    return std::move(*l);
}

// Accepts an object with named fields or an array of two strings in fixed order. A failure is the
// bare reason; embed_list adds the key and command.
Expected<EmbedEntry> read_embed_entry(const nlohmann::json& v) {
    constexpr std::string_view kExpected = "struct EmbedEntry";
    if (v.is_object()) {
        EmbedEntry e;
        // Fields are visited in the map's order; the first bad one decides.
        bool have_source = false, have_archive = false;
        // nlohmann::json sorts its keys, so {"sourcePath": 1, "archiveName": 2} reports
        // archiveName's error. Other keys are skipped, and a wrong type is reported before a
        // missing field.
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
        return e;
    }
    if (v.is_array()) {
        auto too_short = [&](std::size_t n) {
            return make_error("invalid length " + std::to_string(n) + ", expected " + std::string(kExpected) +
                              " with 2 elements");
        };
        // Length and type are checked element by element, so [] is invalid length 0, while [5]
        // reports the type of 5 and not the length.
        if (v.size() < 1) return too_short(0);
        auto a = json::read_string(v[0]);
        if (!a) return Error{a.error()};
        if (v.size() < 2) return too_short(1);
        auto b = json::read_string(v[1]);
        if (!b) return Error{b.error()};
        // Extra elements are refused only after both strings were read: ["a", "b", "c"] gives
        // invalid length 3.
        if (v.size() > 2)
            return make_error("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
        // The first element, a, is the archive name but goes second here, since the struct takes
        // the source path first.
        return EmbedEntry{std::move(*b), std::move(*a)};  // [archiveName, sourcePath]
    }
    return make_error(json::invalid_type(v, kExpected));
}

Expected<std::vector<EmbedEntry>> ArgReader::embed_list(std::string_view key) const {
    auto v = lookup(key, false);
    if (!v) return Error{v.error()};
    const auto& list = **v;
    if (!list.is_array()) return arg_error(key, json::invalid_type(list, "a sequence"));
    std::vector<EmbedEntry> out;
    out.reserve(list.size());
    for (const auto& item : list) {
        auto e = read_embed_entry(item);
        // One bad item rejects the whole list, and the error names the key but not the item's
        // position.
        if (!e) return arg_error(key, e.error());
        out.push_back(std::move(*e));
    }
    return out;
}

Expected<Channel> ArgReader::channel(std::string_view key, const std::shared_ptr<ChannelSink>& sink) const {
    auto v = lookup(key, false);
    if (!v) return Error{v.error()};
    const auto& value = **v;
    if (!value.is_string()) return arg_error(key, json::invalid_type(value, "a string"));
    const auto& s = value.get_ref<const std::string&>();
    auto bad = [&] {
        return make_error("invalid channel value `" + s + "`, expected a string in the `" +
                          std::string(kChannelPrefix) + "ID` format");
    };
    if (s.rfind(kChannelPrefix, 0) != 0) return bad();
    auto digits = std::string_view(s).substr(kChannelPrefix.size());
    // Twenty digits is the length of the largest 64-bit value; longer text is refused even when
    // the excess is leading zeros.
    if (digits.empty() || digits.size() > 20) return bad();
    std::uint64_t id = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return bad();
        // Builds the id digit by digit: for "42" it goes 0, 4, 42. If a step wraps past 64 bits,
        // dividing by 10 no longer gives back id.
        auto next = id * 10 + static_cast<std::uint64_t>(c - '0');
        if (next / 10 != id) return bad();
        id = next;
    }
    return Channel(id, sink);
}

}  // namespace quarvine
