// No C++ exception may unwind through the C frames of GTK, WebKitGTK or
// GLib: every callback they call runs its body through guarded().
#pragma once

#include <iostream>
#include <utility>

#include "common/expected.hpp"

namespace quarvine::shell::gtk {

// Runs `body`; an exception that escapes it is reported on standard error
// (naming `where`) and the process goes on.
template <class F>
void guarded(const char* where, F&& body) noexcept {
    try {
        std::forward<F>(body)();
    } catch (...) {
        try {
            std::cerr << "quarvine: " << where << ": " << current_exception_text() << std::endl;
        } catch (...) {
        }
    }
}

}  // namespace quarvine::shell::gtk
