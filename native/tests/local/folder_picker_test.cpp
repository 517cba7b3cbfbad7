/*
 * Checks select_directory, which answers only once a folder chooser reports back. The tests
 * dispatch the command directly with a recording responder, because the answer arrives later than
 * the dispatch returns. One chooser answers with a preset folder; another is held open or drops
 * its callback, to show that waiting does not block other commands and that a lost callback still
 * yields an answer.
 */
#include <gtest/gtest.h>

#include <future>

#include "harness.hpp"

using namespace quarvine;
using namespace quarvine::testing;

namespace {

// The asynchronous task holds the handles, and so the runtime, until it has
// ended on a worker; a runtime that outlives every test keeps that last
// reference off the worker thread.
ShellHandles handles_of(Harness& h) {
    static const auto runtime = std::make_shared<ThreadPool>(2);
    auto handles = h.handles();
    // Only this copy of the handles gets the long-lived pool.
    handles.runtime = runtime;
    return handles;
}

// A true result from the dispatch says only that the command was taken; wait then blocks until the
// responder has its answer.
Outcome pick(Harness& h) {
    auto responder = std::make_shared<RecordingResponder>();
    EXPECT_TRUE(dispatch_command(CommandCall{"select_directory", nlohmann::json::object(), responder, handles_of(h)}));
    return responder->wait();
}

TEST(SelectDirectory, AnswersThePickedFolderOrNull) {
    Harness h;
    for (std::optional<std::string> picked :
         {std::optional<std::string>("/home/me/Documents/Éclairage 照明"), std::optional<std::string>()}) {
        h.app->picked = picked;
        auto out = pick(h);
        ASSERT_TRUE(out.ok);
        // Choosing nothing is a success with a JSON null, not an error.
        EXPECT_EQ(out.value(), picked ? nlohmann::json(*picked) : nlohmann::json(nullptr));
    }
}

// A chooser that stays open until released, or drops its callback unsent.
class HeldChooser final : public AppHandle {
public:
    std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
    void pick_folder(std::function<void(std::optional<std::string>)> done) override {
        if (drop) return;  // the callback dies here, never called
        std::lock_guard lock(m);
        // The callback is stored before the promise is set, so a test that has waited on opened
        // finds held filled.
        held = std::move(done);
        // A promise can be set only once, so one chooser serves one pick_folder call.
        opened.set_value();
    }
    bool drop = false;
    std::mutex m;
    std::function<void(std::optional<std::string>)> held;
    std::promise<void> opened;
};

TEST(SelectDirectory, OtherCommandsAreAnsweredWhileTheChooserIsOpen) {
    Harness h;
    auto chooser = std::make_shared<HeldChooser>();
    auto handles = handles_of(h);
    handles.app = chooser;
    auto responder = std::make_shared<RecordingResponder>();
    ASSERT_TRUE(dispatch_command(CommandCall{"select_directory", nlohmann::json::object(), responder, handles}));
    // Without this wait, greet could be answered before the chooser is even open and the test
    // would prove nothing.
    chooser->opened.get_future().wait();
    EXPECT_TRUE(h.call("greet", {{"name", "x"}}).ok);
    EXPECT_EQ(responder->answers(), 0);
    {
        // The same mutex guards held in pick_folder, which may still be leaving its locked section
        // when the wait above ends.
        std::lock_guard lock(chooser->m);
        chooser->held("/data/root");
    }
    EXPECT_EQ(responder->wait().value(), "/data/root");
}

TEST(SelectDirectory, ACallbackDroppedUnsentMeansNothingChosen) {
    Harness h;
    auto chooser = std::make_shared<HeldChooser>();
    chooser->drop = true;
    auto handles = handles_of(h);
    handles.app = chooser;
    auto responder = std::make_shared<RecordingResponder>();
    ASSERT_TRUE(dispatch_command(CommandCall{"select_directory", nlohmann::json::object(), responder, handles}));
    // The wait returns only if the command notices that its callback was destroyed uncalled.
    auto out = responder->wait();
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.json, "null");
}

}  // namespace
