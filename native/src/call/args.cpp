/*
 * Turns the JSON arguments of a call into typed values or an error. The readers have lookup find
 * the value under a key, then convert it with a json helper or a check of their own; arg_error
 * adds the key and command to the reason. The reader holds the payload by reference, so the
 * payload must outlive it.
 */
#include "call/args.hpp"

#include "json/json.hpp"

namespace quarvine {

namespace {
constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
}

Error ArgReader::arg_error(std::string_view key, std::string_view reason) const {
    return make_error("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason));
}

Expected<const nlohmann::json*> ArgReader::lookup(std::string_view key, bool missing_ok) const {
    // A bytes payload has no keys, so it fails here even for optional arguments.
    if (std::holds_alternative<std::vector<std::uint8_t>>(payload_)) {
        return arg_error(key, "command " + command_ + " expected a value for key " + std::string(key) +
                                  " but the IPC call used a bytes payload");
    }
    const auto& args = std::get<nlohmann::json>(payload_);
    // JSON that is not an object, such as an array or null, counts as having no keys.
    if (args.is_object()) {
        auto it = args.find(std::string(key));
        if (it != args.end()) return &*it;
    }
    if (missing_ok) return static_cast<const nlohmann::json*>(nullptr);
    // For key count and command x the whole text is: invalid args `count` for command `x`: command
    // x missing required key count.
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
    // An absent key and an explicit null both mean no value; a value of another type is still an
    // error.
    if (*v == nullptr || (*v)->is_null()) return std::optional<std::string>{};
    auto s = json::read_string(**v);
    if (!s) return arg_error(key, s.error());
    return std::optional<std::string>(std::move(*s));
}

Expected<void> check_path_text(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return make_error("a path must not contain a NUL byte");
    return {};
}

Expected<std::string> ArgReader::path(std::string_view key) const {
    auto s = text(key);
    if (!s) return s;
    if (auto ok = check_path_text(*s); !ok) return arg_error(key, ok.error());
    return s;
}

Expected<std::optional<std::string>> ArgReader::optional_path(std::string_view key) const {
    auto s = optional_text(key);
    // An error and an absent value both go back as they are; only real text is checked.
    if (!s || !*s) return s;
    if (auto ok = check_path_text(**s); !ok) return arg_error(key, ok.error());
    return s;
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

// Lets the list template in the header word its type error without including json/json.hpp there.
std::string not_a_sequence(const nlohmann::json& value) { return json::invalid_type(value, "a sequence"); }

Expected<Channel> ArgReader::channel(std::string_view key, const std::shared_ptr<ChannelSink>& sink) const {
    auto v = lookup(key, false);
    if (!v) return Error{v.error()};
    const auto& value = **v;
    if (!value.is_string()) return arg_error(key, json::invalid_type(value, "a string"));
    const auto& s = value.get_ref<const std::string&>();
    // A malformed channel string gets this text alone, without the arg_error prefix that a
    // non-string gets.
    auto bad = [&] {
        return make_error("invalid channel value `" + s + "`, expected a string in the `" +
                          std::string(kChannelPrefix) + "ID` format");
    };
    if (s.rfind(kChannelPrefix, 0) != 0) return bad();
    auto digits = std::string_view(s).substr(kChannelPrefix.size());
    // The largest 64-bit id, 18446744073709551615, has 20 digits.
    if (digits.empty() || digits.size() > 20) return bad();
    std::uint64_t id = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return bad();
        auto next = id * 10 + static_cast<std::uint64_t>(c - '0');
        // Detects wrap-around: for 18446744073709551616 the last step gives next = 0, and 0 / 10
        // differs from id.
        if (next / 10 != id) return bad();
        id = next;
    }
    return Channel(id, sink);
}

}  // namespace quarvine
