// Assembles the application: plugins in registration order, managed state, a
// setup hook and the command handler, then builds and runs it from the
// application context on the window system's event loop.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "call/call.hpp"
#include "common/expected.hpp"
#include "shell/bridge.hpp"
#include "shell/context.hpp"
#include "shell/plugins/plugins.hpp"

namespace quarvine::shell {

// A window of the running application, as the setup hook sees it.
class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    // Sets the window's icon; false when the window system refuses it.
    virtual bool set_icon(const RgbaImage& image) = 0;
};

class Application {
public:
    virtual ~Application() = default;
    virtual Window* window(std::string_view label) = 0;
};

using SetupHook = std::function<Expected<void>(Application&)>;

// A decoded image that owns its pixels.
struct OwnedImage {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0, height = 0;
    RgbaImage view() const { return {rgba, width, height}; }
};

// Decodes a PNG into RGBA pixels (the window system's image loader).
Expected<OwnedImage> decode_png(std::span<const std::uint8_t> png);

// The folder of the running executable.
std::filesystem::path executable_dir();
// The installation's resource folder: the executable's folder when it holds
// "resources/", else the installed share folder.
std::filesystem::path installed_resource_dir();

// The environment setting under which the web view accepts automation
// (the end-to-end tests' WebDriver sessions).
inline constexpr const char* kAutomationVariable = "QUARVINE_AUTOMATION";

class Builder {
public:
    Builder& plugin(PluginFactory factory) {
        plugins_.push_back(std::move(factory));
        return *this;
    }
    Builder& managed_state(std::shared_ptr<ManagedState> state) {
        state_ = std::move(state);
        return *this;
    }
    Builder& setup(SetupHook hook) {
        setup_ = std::move(hook);
        return *this;
    }
    Builder& invoke_handler(AppCommandHandler handler) {
        handler_ = std::move(handler);
        return *this;
    }

    // Builds the application from the context, creates its windows, runs the
    // setup hook and then the event loop. When the loop ends the process
    // exits with its code; this returns only when the application cannot be
    // built or started, with the reason.
    Error run(AppContext context);

private:
    std::vector<PluginFactory> plugins_;
    std::shared_ptr<ManagedState> state_;
    SetupHook setup_;
    AppCommandHandler handler_;
};

}  // namespace quarvine::shell
