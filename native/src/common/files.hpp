// File helpers shared by the commands: whole-file reads with the not-found
// kind told apart, writes through a temporary file and a rename.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/expected.hpp"

namespace quarvine::files {

// The text that fills "{}" in our messages for an operating-system error.
std::string error_text(const std::error_code& ec);

// True for the errors that mean "nothing there": ENOENT and ENOTDIR.
bool is_not_found(const std::error_code& ec);

enum class ReadStatus { ok, not_found, failed };

struct ReadBytes {
    ReadStatus status = ReadStatus::failed;
    std::vector<std::uint8_t> bytes;
    std::string error;  // set when status is failed
};

// Reads a whole file (buffer sized from its length first).
ReadBytes read_bytes(const std::filesystem::path& path);

struct ReadText {
    ReadStatus status = ReadStatus::failed;
    std::string text;
    std::string error;
};

// Reads a whole file and checks that it is UTF-8 ("stream did not contain
// valid UTF-8" otherwise, which is a failure, not a missing file).
ReadText read_utf8(const std::filesystem::path& path);

bool is_valid_utf8(std::string_view bytes);

inline constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";

// Creates the folder chain; existing folders are no error.
Expected<void> create_dirs(const std::filesystem::path& dir);

// Writes all bytes to an open descriptor, repeating interrupted writes.
Expected<void> write_all(int fd, const void* data, std::size_t size);

// Writes `parts` to `temp`, flushes to disk, renames over `target`. On any
// failure the temporary file is removed and the target left as it was.
Expected<void> write_replace(const std::filesystem::path& target, const std::filesystem::path& temp,
                             std::initializer_list<std::string_view> parts);

// A temporary name beside `target`, unique within the process.
std::filesystem::path temp_beside(const std::filesystem::path& target);

}  // namespace quarvine::files
