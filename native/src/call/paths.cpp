/*
 * Refuses every path when the call carries no scope, and otherwise leaves the decision to the
 * scope's admit.
 */
#include "call/paths.hpp"

#include "call/call.hpp"

namespace quarvine {

std::string forbidden_path(std::string_view path) { return "forbidden path: " + std::string(path); }

Expected<std::filesystem::path> admit_path(const ShellHandles& handles, std::string_view path) {
    if (!handles.paths) return make_error(forbidden_path(path));
    return handles.paths->admit(path);
}

}  // namespace quarvine
