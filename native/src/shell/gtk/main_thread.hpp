// The GLib main loop as the shell's event-loop thread.
#pragma once

#include <deque>
#include <mutex>

#include "shell/bridge.hpp"

namespace quarvine::shell::gtk {

// Tasks posted from any thread run on the main loop in posting order. Posting
// never runs a task inline, even on the loop's own thread, so a task that
// posts another cannot overtake the ones already queued.
class GlibMainThread final : public MainThread {
public:
    void post(std::function<void()> task) override;

private:
    static int drain(void* self);
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool scheduled_ = false;
};

}  // namespace quarvine::shell::gtk
