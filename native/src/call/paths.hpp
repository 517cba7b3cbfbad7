// Which files a page's call may name. The page is not trusted with the
// user's files: a command that takes a path from it acts only on paths inside
// the data folder or picked by the user in a dialog during this run, once
// links are resolved, which is the rule the file plugin and the asset
// protocol follow. The shell supplies the scope (over its permission
// authority); programs without a window state theirs (quarvine-invoke's
// --allow, the tests' harness). No scope at all admits nothing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace quarvine {

struct ShellHandles;

class PathScope {
public:
    virtual ~PathScope() = default;
    // The path with its links followed when the scope holds it, else the
    // refusal "forbidden path: {path}". Relative paths are refused.
    virtual Expected<std::filesystem::path> admit(std::string_view path) const = 0;
};

// The refusal of a path outside the scope.
std::string forbidden_path(std::string_view path);

// The check at a command's edge, against the call's scope.
Expected<std::filesystem::path> admit_path(const ShellHandles& handles, std::string_view path);

}  // namespace quarvine
