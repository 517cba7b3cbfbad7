// Reads a call's arguments by key and kind, with the dispatcher's texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/call.hpp"
#include "common/expected.hpp"

namespace quarvine {

struct EmbedEntry {
    std::string source_path;   // sourcePath
    std::string archive_name;  // archiveName
};

class ArgReader {
public:
    ArgReader(std::string_view command, const InvokePayload& payload) : command_(command), payload_(payload) {}

    Expected<std::string> text(std::string_view key) const;
    Expected<std::optional<std::string>> optional_text(std::string_view key) const;
    Expected<std::uint32_t> u32(std::string_view key) const;
    Expected<std::vector<std::uint8_t>> bytes(std::string_view key) const;
    Expected<std::vector<std::string>> text_list(std::string_view key) const;
    Expected<std::vector<EmbedEntry>> embed_list(std::string_view key) const;
    Expected<Channel> channel(std::string_view key, const std::shared_ptr<ChannelSink>& sink) const;

private:
    // The value under `key`, or the argument error for a missing key or a
    // bytes payload. `missing_ok` makes an absent key answer nullptr.
    Expected<const nlohmann::json*> lookup(std::string_view key, bool missing_ok) const;
    Error arg_error(std::string_view key, std::string_view reason) const;

    std::string command_;
    const InvokePayload& payload_;
};

// The serde-style reading of one EmbedEntry value (object or two-element array).
Expected<EmbedEntry> read_embed_entry(const nlohmann::json& value);

}  // namespace quarvine
