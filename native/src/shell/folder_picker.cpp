#include "shell/folder_picker.hpp"

#include <future>

#include "shell/utf8.hpp"

namespace quarvine::shell {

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

Answer select_directory(CommandContext& c) {
    const auto& app = c.handles.app;
    if (!app) return Answer::null();
    auto handover = std::make_shared<Handover>();
    auto result = handover->future();
    app->pick_folder([handover](std::optional<std::string> path) { handover->send(std::move(path)); });
    handover.reset();  // only the completion owns it now
    try {
        auto chosen = result.get();
        if (!chosen) return Answer::null();
        return Answer::value(json::quote(to_valid_utf8(*chosen)));
    } catch (...) {
        return Answer::error("Error waiting for dialog result");
    }
}

}  // namespace

void add_folder_picker_row(std::vector<quarvine::CommandRow>& table) {
    table.push_back({"select_directory", Runs::async, select_directory});
}

}  // namespace quarvine::shell
