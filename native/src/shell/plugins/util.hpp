// Small helpers the plugins share for reading their argument objects.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "call/call.hpp"
#include "json/json.hpp"

namespace quarvine::shell::plugin_args {

// Gives a usable reference in every case: the payload's own object, or one shared empty object
// when the payload holds no JSON or JSON of another type, so callers can look up members without a
// test. A reference into the payload is good only while the payload lives.
inline const nlohmann::json& object_of(const InvokePayload& payload) {
    static const nlohmann::json empty = nlohmann::json::object();
    if (auto* j = std::get_if<nlohmann::json>(&payload); j && j->is_object()) return *j;
    return empty;
}

// A member of an object, when present and not null.
inline const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(std::string(key));
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

inline std::optional<std::string> text(const nlohmann::json& object, std::string_view key) {
    auto* v = member(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// A value of another type counts as missing: with a fallback of true, the string "false" still
// gives true.
inline bool flag(const nlohmann::json& object, std::string_view key, bool fallback = false) {
    auto* v = member(object, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

inline std::string quoted(std::string_view text) { return json::quote(text); }

}  // namespace quarvine::shell::plugin_args
