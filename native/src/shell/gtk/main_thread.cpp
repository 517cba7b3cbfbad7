#include "shell/gtk/main_thread.hpp"

#include <glib.h>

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
        std::lock_guard lock(me->mutex_);
        batch.swap(me->tasks_);
        me->scheduled_ = false;
    }
    for (auto& t : batch) t();
    return G_SOURCE_REMOVE;
}

}  // namespace quarvine::shell::gtk
