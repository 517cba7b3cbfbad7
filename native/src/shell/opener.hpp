// Opening URLs and paths with the desktop's default handler.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/expected.hpp"

namespace quarvine::shell {

class OpenerBackend {
public:
    virtual ~OpenerBackend() = default;
    // `with` names a program to use instead of the default handler.
    virtual Expected<void> open_url(const std::string& url, const std::optional<std::string>& with) = 0;
    virtual Expected<void> open_path(const std::string& path, const std::optional<std::string>& with) = 0;
};

// An opener that launches nothing and appends one JSON line per request
// ({"url": ...} or {"path": ...}) to a file: the end-to-end tests name it in
// QUARVINE_TEST_OPENER_LOG.
std::shared_ptr<OpenerBackend> make_logging_opener(std::filesystem::path log_file);

inline constexpr const char* kOpenerLogVariable = "QUARVINE_TEST_OPENER_LOG";

}  // namespace quarvine::shell
