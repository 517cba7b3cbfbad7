// A thread with a stack of a chosen size, for start-up work that needs more
// than the default.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "common/expected.hpp"

namespace quarvine::shell {

// Runs `work` on a new thread named `name` with a stack of `stack_bytes` and
// waits for it; fails only when the thread cannot be created.
Expected<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::string& name, std::function<void()> work);

}  // namespace quarvine::shell
