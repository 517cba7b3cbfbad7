// The dialog plugin: open and save dialogs (whose picks widen the file-system
// and asset scopes for the rest of the run) and message boxes.
#include "call/args.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/plugins/util.hpp"

namespace quarvine::shell {

namespace {

using Json = nlohmann::json;
using namespace plugin_args;

// Dialog options come as {options: {...}}; the fields alone are read too.
const Json& options_of(const InvokePayload& payload) {
    // The result refers into the payload and is valid while the request lives; the dialog
    // callbacks therefore capture copied values, not this reference.
    const auto& args = object_of(payload);
    if (auto* o = member(args, "options"); o && o->is_object()) return *o;
    return args;
}

FileDialogRequest file_request(const Json& o, FileDialogRequest::Kind kind) {
    FileDialogRequest req;
    req.kind = kind;
    req.title = text(o, "title").value_or("");
    req.default_path = text(o, "defaultPath");
    req.multiple = flag(o, "multiple");
    req.can_create_directories = flag(o, "canCreateDirectories", true);
    // Entries of the wrong type are passed over instead of failing the call: a filter without a
    // name gets an empty one, and extensions that are no strings are left out.
    if (auto* filters = member(o, "filters"); filters && filters->is_array()) {
        for (const auto& f : *filters) {
            FileFilter filter;
            filter.name = text(f, "name").value_or("");
            if (auto* exts = member(f, "extensions"); exts && exts->is_array())
                for (const auto& e : *exts)
                    if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
            req.filters.push_back(std::move(filter));
        }
    }
    return req;
}

MessageRequest::Kind message_kind(const Json& o) {
    // A missing or unknown kind falls back to info.
    auto kind = text(o, "kind").value_or("info");
    if (kind == "warning") return MessageRequest::Kind::warning;
    if (kind == "error") return MessageRequest::Kind::error;
    return MessageRequest::Kind::info;
}

std::optional<std::string> first_text(const Json& o, std::initializer_list<std::string_view> keys) {
    // The order of the keys is their rank: the first one that holds a text wins, so callers list
    // the most specific label first.
    for (auto k : keys)
        if (auto v = text(o, k)) return v;
    return std::nullopt;
}

class DialogPlugin final : public Plugin {
public:
    explicit DialogPlugin(const PluginEnv& env) : dialogs_(env.dialogs), authority_(env.authority) {}

    std::string_view key() const override { return "dialog"; }

    bool handle(PluginRequest& r) override {
        // The handlers return nothing, so the comma supplies the true that marks the command as
        // taken; the answer itself comes through the responder, possibly later.
        if (r.command == "open") return open(r), true;
        if (r.command == "save") return save(r), true;
        if (r.command == "message" || r.command == "ask" || r.command == "confirm") return message(r), true;
        return false;
    }

private:
    void open(PluginRequest& r) {
        const auto& o = options_of(r.payload);
        bool directory = flag(o, "directory");
        bool recursive = flag(o, "recursive");
        auto req = file_request(o, directory ? FileDialogRequest::Kind::folder : FileDialogRequest::Kind::open);
        bool multiple = req.multiple;
        // The callback can run after the request is gone, so it holds its own share of the
        // responder and copies of the flags. It holds the plugin by plain pointer, which must
        // still be alive when the user picks.
        dialogs_->choose_files(req, [this, responder = r.responder, directory, recursive,
                                     multiple](std::optional<std::vector<std::string>> picked) {
            // A cancelled dialog is a normal outcome: it resolves to null rather than rejecting.
            if (!picked || picked->empty()) return responder->resolve("null");
            // The scopes are widened before the answer goes out, so the page can use a picked path
            // as soon as its promise resolves.
            for (const auto& p : *picked) {
                if (directory)
                    authority_->allow_directory(p, recursive);
                else
                    authority_->allow_file(p);
            }
            // The shape follows the request, not the number of picks: without `multiple` the page
            // gets one string, with it an array even for a single pick.
            if (!multiple) return responder->resolve(json::quote(picked->front()));
            Json list = *picked;
            // File names may hold bytes that are not UTF-8; the replace handler substitutes them
            // where the default one would throw.
            responder->resolve(list.dump(-1, ' ', false, Json::error_handler_t::replace));
        });
    }

    void save(PluginRequest& r) {
        auto req = file_request(options_of(r.payload), FileDialogRequest::Kind::save);
        // A save has one target, so a `multiple` sent by the page is overridden.
        req.multiple = false;
        dialogs_->choose_files(req, [this, responder = r.responder](std::optional<std::vector<std::string>> picked) {
            if (!picked || picked->empty()) return responder->resolve("null");
            authority_->allow_file(picked->front());
            responder->resolve(json::quote(picked->front()));
        });
    }

    void message(PluginRequest& r) {
        // Unlike the file dialogs, these commands take their fields straight from the arguments,
        // without looking for an `options` object.
        const auto& args = object_of(r.payload);
        auto text_arg = ArgReader(r.command, r.payload).text("message");
        if (!text_arg) return r.responder->reject(json::quote(text_arg.error()));
        MessageRequest req;
        req.purpose = r.command;
        req.message = *text_arg;
        req.title = text(args, "title").value_or("");
        req.kind = message_kind(args);
        if (r.command == "message") {
            req.buttons = MessageRequest::Buttons::ok;
            req.ok_label = first_text(args, {"okButtonLabel", "okLabel"});
        } else if (r.command == "ask") {
            req.buttons = MessageRequest::Buttons::yes_no;
            req.ok_label = first_text(args, {"yesButtonLabel", "okButtonLabel", "okLabel"});
            req.cancel_label = first_text(args, {"noButtonLabel", "cancelButtonLabel", "cancelLabel"});
        } else {
            req.buttons = MessageRequest::Buttons::ok_cancel;
            req.ok_label = first_text(args, {"okButtonLabel", "okLabel"});
            req.cancel_label = first_text(args, {"cancelButtonLabel", "cancelLabel"});
        }
        // Worked out now because the callback does not keep the request that holds the command.
        bool is_message = r.command == "message";
        dialogs_->show_message(req, [responder = r.responder, is_message](bool accepted) {
            // A plain message has nothing to decide and answers null however it was closed; ask
            // and confirm answer with the user's choice.
            if (is_message) return responder->resolve("null");
            responder->resolve(accepted ? "true" : "false");
        });
    }

    std::shared_ptr<DialogBackend> dialogs_;
    std::shared_ptr<acl::Authority> authority_;
};

}  // namespace

PluginFactory dialog_plugin() {
    return [](const PluginEnv& env) -> Expected<std::shared_ptr<Plugin>> {
        // Checked once here, so the methods use both pointers without testing them.
        if (!env.dialogs || !env.authority) return make_error("the dialog plugin needs dialogs and scopes");
        return std::shared_ptr<Plugin>(std::make_shared<DialogPlugin>(env));
    };
}

}  // namespace quarvine::shell
