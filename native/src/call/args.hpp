// Reads a call's arguments by key and kind, with the dispatcher's texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "call/call.hpp"
#include "common/expected.hpp"

namespace quarvine {

class ArgReader {
public:
    ArgReader(std::string_view command, const InvokePayload& payload) : command_(command), payload_(payload) {}

    Expected<std::string> text(std::string_view key) const;
    Expected<std::optional<std::string>> optional_text(std::string_view key) const;
    // Texts the command hands to the file system as paths: the one rule is
    // that a path holds no NUL byte. The system's calls stop at it, while the
    // checks before them read the whole text, so "/etc/passwd\0/QUARVINE_data/
    // settings/x.json" would pass a check and open /etc/passwd.
    Expected<std::string> path(std::string_view key) const;
    Expected<std::optional<std::string>> optional_path(std::string_view key) const;
    Expected<std::uint32_t> u32(std::string_view key) const;
    Expected<std::vector<std::uint8_t>> bytes(std::string_view key) const;
    Expected<std::vector<std::string>> text_list(std::string_view key) const;
    // A JSON array whose items `read_item` reads (its error is the reason).
    template <class T>
    Expected<std::vector<T>> list(std::string_view key, Expected<T> (*read_item)(const nlohmann::json&)) const;
    Expected<Channel> channel(std::string_view key, const std::shared_ptr<ChannelSink>& sink) const;

private:
    // The value under `key`, or the argument error for a missing key or a
    // bytes payload. `missing_ok` makes an absent key answer nullptr.
    Expected<const nlohmann::json*> lookup(std::string_view key, bool missing_ok) const;
    Error arg_error(std::string_view key, std::string_view reason) const;

    std::string command_;
    const InvokePayload& payload_;
};

// The path rule on its own, for paths inside records (the reason on failure).
Expected<void> check_path_text(std::string_view text);

// "invalid type: {found}, expected a sequence".
std::string not_a_sequence(const nlohmann::json& value);

template <class T>
Expected<std::vector<T>> ArgReader::list(std::string_view key, Expected<T> (*read_item)(const nlohmann::json&)) const {
    auto v = lookup(key, false);
    if (!v) return Error{v.error()};
    const auto& list = **v;
    if (!list.is_array()) return arg_error(key, not_a_sequence(list));
    std::vector<T> out;
    out.reserve(list.size());
    for (const auto& item : list) {
        auto e = read_item(item);
        if (!e) return arg_error(key, e.error());
        out.push_back(std::move(*e));
    }
    return out;
}

}  // namespace quarvine
