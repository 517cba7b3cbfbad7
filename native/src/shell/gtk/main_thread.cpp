#include "shell/gtk/main_thread.hpp"

#include <glib.h>

#include "shell/gtk/guard.hpp"

namespace quarvine::shell::gtk {

void GlibMainThread::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (!scheduled_) {
        scheduled_ = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, &GlibMainThread::drain, this, nullptr);
    }
}

int GlibMainThread::drain(void* self) {
    auto* me = static_cast<GlibMainThread*>(self);
    std::deque<std::function<void()>> batch;
    {
        // Taking the batch cannot throw: swap and a flag.
        std::lock_guard lock(me->mutex_);
        batch.swap(me->tasks_);
        me->scheduled_ = false;
    }
    // One task that throws must not drop the ones queued after it.
    for (auto& t : batch) guarded("a task on the main loop", t);
    return G_SOURCE_REMOVE;
}

}  // namespace quarvine::shell::gtk
