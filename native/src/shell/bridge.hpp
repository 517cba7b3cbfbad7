// The command bridge between the page and the native side, independent of the
// window system: it checks the invoke key, sends "plugin:" calls through the
// permission authority to their plugin and every other call to the
// application's handler, and answers the page's promises and channels.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "acl/acl.hpp"
#include "call/call.hpp"

namespace quarvine::shell {

// Runs tasks on the event-loop thread, in the order they were posted. May be
// called from any thread.
class MainThread {
public:
    virtual ~MainThread() = default;
    virtual void post(std::function<void()> task) = 0;
};

// Runs a script in the page; called on the event-loop thread only.
// `on_done` is called once the script ran, with the engine's error when it
// could not run; it is not called when the page is gone and nobody waits.
class PageScripts {
public:
    virtual ~PageScripts() = default;
    virtual void evaluate(std::string script, std::function<void(std::optional<std::string> error)> on_done) = 0;
    // Which load of the page is shown now: a number that changes whenever a
    // new document replaces the old one (0 for a page that never changes).
    virtual std::uint64_t page_load() const { return 0; }
};

// Who sends a call: the window and web view labels, the page's URL and the
// load of the page that sent it.
struct CallSource {
    std::string window_label;
    std::string webview_label;
    std::string page_url;
    std::uint64_t page_load = 0;
};

// One message from the page, as the window system hands it over. The key and
// the callback ids travel beside the body, so a body that does not parse can
// still be rejected.
struct IpcMessage {
    std::string key;
    std::string command;
    std::uint64_t callback = 0;                                 // resolves the page's promise
    std::uint64_t error = 0;                                    // rejects it
    std::variant<std::string, std::vector<std::uint8_t>> body;  // JSON text or raw bytes
    std::map<std::string, std::string> headers;
    CallSource source;
};

// One call handed to a plugin.
struct PluginRequest {
    std::string command;  // the name after "|"
    InvokePayload payload;
    std::map<std::string, std::string> headers;
    CallSource source;
    acl::Grant grant;  // the permission table's entries that admitted the call
    std::shared_ptr<Responder> responder;
};

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view key() const = 0;
    // Script the plugin adds to every page (run after the bridge object exists).
    virtual std::string page_script() const { return {}; }
    // Runs the command and answers it (now or later); false when the plugin
    // has no command of that name, leaving the call unanswered.
    virtual bool handle(PluginRequest& request) = 0;
};

using AppCommandHandler = std::function<bool(CommandCall&&)>;

struct BridgeOptions {
    std::string invoke_key;
    // "scheme://host" of the application's own pages: only they get the
    // bridge object and the key, so a site the view is led to cannot call in.
    std::string page_origin;
    std::shared_ptr<acl::Authority> authority;
    std::vector<std::shared_ptr<Plugin>> plugins;  // searched in registration order
    AppCommandHandler app_handler;                 // dispatch_command
    // Channels are filled in by the bridge, per call: answers and channel
    // messages go only to the load of the page that made the call, and are
    // dropped once another document (reloaded, or led elsewhere) replaced it.
    ShellHandles handles;
};

// The name of the script message handler the page posts to.
inline constexpr std::string_view kIpcHandlerName = "quarvine_ipc";
// The page's one bridge object.
inline constexpr std::string_view kInternalsName = "__QUARVINE_INTERNALS__";

// A fresh random invoke key (hex), one per process.
std::string make_invoke_key();

class Bridge {
public:
    Bridge(BridgeOptions options, std::shared_ptr<MainThread> main, std::shared_ptr<PageScripts> page);

    // Handles one message from the page; on the event-loop thread. Every
    // call with the right key is answered, even when its handling throws.
    void receive(IpcMessage message);

    // The document-start script: the bridge object, then each plugin's script.
    std::string init_script() const;

    const ShellHandles& handles() const { return options_.handles; }

private:
    void route(IpcMessage m, const std::shared_ptr<Responder>& responder);
    std::shared_ptr<Responder> responder_for(const IpcMessage& m);

    BridgeOptions options_;
    std::shared_ptr<MainThread> main_;
    std::shared_ptr<PageScripts> page_;
};

// The script that hands `json` to the page's callback `id`.
std::string callback_script(std::uint64_t id, std::string_view json);

// An answer larger than this goes to the page in pieces of about this size,
// each a script of its own run on its own turn of the page, a few sent ahead
// (kAnswerPiecesInFlight): no single script stalls the page (or the window)
// for long.
inline constexpr std::size_t kAnswerPieceBytes = 256 * 1024;
// How many pieces of one answer may wait in the page at once.
inline constexpr std::size_t kAnswerPiecesInFlight = 4;

// The scripts that hand `json` to the page's callback `id`: one script up to
// `piece_bytes`, else one per piece; the page joins the pieces and parses the
// whole when the last one arrives. Pieces never split a UTF-8 sequence.
std::vector<std::string> answer_scripts(std::uint64_t id, std::string_view json,
                                        std::size_t piece_bytes = kAnswerPieceBytes);

}  // namespace quarvine::shell
