/*
 * Checks what the application sets up at start: its built-in configuration and icon, the hook that
 * gives the main window that icon, the thread that builds the context, and the GLib main loop that
 * runs posted tasks. The context tests use the real builder, while the thread tests pass in small
 * builders of their own to observe the stack size and a failure. Fakes replace the window and the
 * application, so the hook needs no display.
 */
#include "app/app.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <glib.h>

#include <iostream>
#include <sstream>
#include <stdexcept>

#include "app/generated.hpp"
#include "harness.hpp"
#include "shell/gtk/main_thread.hpp"

using namespace quarvine;

namespace {

TEST(ApplicationContext, HoldsTheConfigurationThePageReliesOn) {
    auto ctx = app::build_application_context();
    EXPECT_EQ(ctx.config.product_name, "quarvine");
    EXPECT_EQ(ctx.config.identifier, "com.talvo.quarv");
    ASSERT_EQ(ctx.config.windows.size(), 1u);
    const auto& w = ctx.config.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.title, "quarvine");
    EXPECT_EQ(w.width, 1200);
    EXPECT_EQ(w.height, 800);
    EXPECT_FALSE(w.drag_drop_enabled);
    EXPECT_TRUE(w.resizable && w.visible && w.decorations && w.focus);
    EXPECT_FALSE(w.maximized || w.fullscreen || w.center);
    EXPECT_EQ(ctx.package.version.patch, 12u);
    EXPECT_EQ(ctx.package.description, "An app for lighting plans");
    ASSERT_TRUE(ctx.assets);
    EXPECT_TRUE(shell::AssetProvider(*ctx.assets).get("/index.html"));
    ASSERT_TRUE(ctx.authority);
    EXPECT_TRUE(ctx.authority->check_command("plugin:fs|read_text_file", "main", "main", "quarvine://localhost/"));
    // Four bytes per pixel: 4096 bytes are 1024 pixels, for example 32 by 32. This decoded icon is
    // separate from the 512-pixel PNG checked below.
    EXPECT_EQ(ctx.default_window_icon.width * ctx.default_window_icon.height * 4, ctx.default_window_icon.rgba.size());
    EXPECT_EQ(ctx.default_window_icon.rgba.size(), 4096u);
}

TEST(ApplicationContext, WindowIconIsA512PixelRgbaPng) {
    auto png = generated::window_icon_png();
    // A PNG opens with an 8-byte signature and a 25-byte header chunk, 33 bytes together, so the
    // fixed offsets read below stay in range.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(std::string(png.begin(), png.begin() + 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // PNG stores numbers with the highest byte first: 00 00 02 00 reads as 2 << 8 = 512. Width is
    // at offset 16, height at 20.
    auto be32 = [&](std::size_t at) {
        return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    };
    EXPECT_EQ(be32(16), 512);
    EXPECT_EQ(be32(20), 512);
    EXPECT_EQ(png[24], 8);  // bits per channel
    EXPECT_EQ(png[25], 6);  // RGBA
}

// Records the size of the icon it is offered before refusing it, so the test can tell that the
// hook called it and still reported success.
class FakeWindow final : public shell::Window {
public:
    const std::string& label() const override { return label_; }
    bool set_icon(const shell::RgbaImage& image) override {
        width = image.width;
        height = image.height;
        return false;  // refused: still no error
    }
    std::uint32_t width = 0, height = 0;

private:
    std::string label_ = "main";
};

class FakeApplication final : public shell::Application {
public:
    // Gives null for another label or while `main` is unset, which lets the test run the hook with
    // no main window at all.
    shell::Window* window(std::string_view label) override { return main && label == "main" ? main : nullptr; }
    shell::Window* main = nullptr;
};

TEST(SetupHook, GivesTheMainWindowItsIconAndLeavesOtherSetupsAlone) {
    FakeApplication without;
    EXPECT_TRUE(app::setup_main_window(without));
    FakeWindow w;
    FakeApplication with;
    with.main = &w;
    EXPECT_TRUE(app::setup_main_window(with));
    EXPECT_EQ(w.width, 512u);
    EXPECT_EQ(w.height, 512u);
}

TEST(ContextThread, RunsWithAnEightMebibyteStack) {
    // Written on the other thread and read here afterwards; this is sound because the call returns
    // the builder's result, so the builder has finished by then.
    std::size_t stack = 0;
    auto ctx = app::build_context_on_thread([&] {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        return shell::AppContext{};
    });
    // 8 << 20 is 8,388,608 bytes. The check is a lower bound, so a larger stack passes too.
    EXPECT_GE(stack, 8u << 20);
}

// The statement runs in a child process, so its exit does not end the test run. The exit code and
// the text on standard error must both match.
TEST(ContextThreadDeathTest, AFailedBuildEndsTheProcessWith101) {
    EXPECT_EXIT(app::build_context_on_thread([]() -> shell::AppContext { throw std::runtime_error("no table"); }),
                ::testing::ExitedWithCode(101),
                "the generated application context panicked during its creation: no table");
}

TEST(MainLoop, ATaskThatThrowsDropsNoneOfTheOthers) {
    shell::gtk::GlibMainThread main;
    std::vector<int> ran;
    std::ostringstream err;
    auto* old = std::cerr.rdbuf(err.rdbuf());
    main.post([&] { ran.push_back(1); });
    main.post([] { throw std::runtime_error("bad gel"); });
    main.post([&] { ran.push_back(3); });
    // Each turn is non-blocking and the number of turns is capped, so a lost task fails the
    // comparison below instead of hanging. Two entries suffice, as the throwing task adds none.
    for (int i = 0; i < 100 && ran.size() < 2; ++i) g_main_context_iteration(nullptr, FALSE);
    std::cerr.rdbuf(old);
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    EXPECT_NE(err.str().find("bad gel"), std::string::npos) << err.str();
}

}  // namespace
