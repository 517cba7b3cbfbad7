// Where import_mvr writes: the copy of the MVR file and the files it extracts.
// Archive entry names are outside input, so only their last component is
// ever used, and every file goes through a temporary file and a rename so a
// failed write never leaves a truncated file in the library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace quarvine::mvr {

// The last component of an archive entry name: "/" and "\" both separate
// components, empty and "." components do not count; nothing when the name
// ends in ".." or holds no component (or holds a NUL character).
std::optional<std::string> entry_last_component(std::string_view name);

// The name of the copy of `source` in the MVR folder: its last component, or
// "show.mvr" when the path has none (it ends in ".." or is a root).
std::string copy_file_name(std::string_view source);

// Creates `dir` with its parents and writes `data` to dir/name, replacing a
// file of that name only once the new content is complete on disk.
Expected<void> write_into(const std::filesystem::path& dir, std::string_view name, std::span<const std::uint8_t> data);

}  // namespace quarvine::mvr
