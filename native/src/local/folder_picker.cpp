// select_directory: the folder chooser, waited for on a worker thread.
#include <future>

#include "common/utf8.hpp"
#include "local/local.hpp"

namespace quarvine::local {

namespace {

// The one hand-over between the dialog's completion and the waiting task. If
// the completion is dropped without being called, the task hears "nothing
// chosen" instead of waiting for ever.
class Handover {
public:
    std::future<std::optional<std::string>> future() { return promise_.get_future(); }
    void send(std::optional<std::string> value) {
        if (sent_) return;
        sent_ = true;
        promise_.set_value(std::move(value));
    }
    ~Handover() {
        if (!sent_) promise_.set_value(std::nullopt);
    }

private:
    std::promise<std::optional<std::string>> promise_;
    bool sent_ = false;
};

}  // namespace

Expected<std::optional<std::string>> select_directory(AppHandle* app) {
    if (!app) return std::optional<std::string>{};
    auto handover = std::make_shared<Handover>();
    auto result = handover->future();
    app->pick_folder([handover](std::optional<std::string> path) { handover->send(std::move(path)); });
    handover.reset();  // only the completion owns it now
    try {
        auto chosen = result.get();
        if (!chosen) return std::optional<std::string>{};
        return std::optional<std::string>(to_valid_utf8(*chosen));
    } catch (...) {
        return make_error("Error waiting for dialog result");
    }
}

}  // namespace quarvine::local
