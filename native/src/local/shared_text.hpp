// The files the page reads, changes and writes back in two calls (the shows
// index, the fixture and scene libraries, the settings files), as two windows
// on one data folder share them. Every write takes the folder's lock; a write
// that names the text it was based on (its `basis`) replaces the file only
// while the file still holds that text, checked under the same lock, so a
// change another window made in between is never written over: the page
// reads again, makes its change again and writes again. No lock is ever left
// with the page.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace quarvine::local {

// Why a write with a basis was refused: the file no longer holds that text.
inline constexpr std::string_view kStaleWrite = "the file changed since it was read";

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

// Replaces `target` with `content` (temporary file, flush, rename) under the
// lock of its folder, which must exist. `basis`, when given, is the
// SHA-256 of the text the page's read answered, or "" when that read found no
// file; `text_when_missing` is what the read answers for a missing file, when
// it answers a text. Errors: the lock's ("cannot lock the folder: {}"), the
// current file's read, kStaleWrite, the write's.
Expected<void> replace_shared_text(const std::filesystem::path& target, std::string_view content,
                                   const std::optional<std::string>& basis,
                                   std::optional<std::string_view> text_when_missing = std::nullopt);

}  // namespace quarvine::local
