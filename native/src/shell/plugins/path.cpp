// The path plugin: joining and taking apart paths, and the base folders.
#include <filesystem>

#include "call/args.hpp"
#include "shell/assets.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/plugins/util.hpp"

namespace quarvine::shell {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace plugin_args;

// Lexically normal, without a trailing separator (except the root's).
std::string tidy(const fs::path& p) {
    // Works on the text alone and resolves no links: "/a/b/../c//" becomes "/a/c/", then "/a/c".
    // The loop stops at one character so that "/" survives.
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    // An empty path stands for the current folder.
    return s.empty() ? std::string(".") : s;
}

// Answers on the calling thread, since the work is on text apart from reading the current folder
// for `resolve`. It asks no scope: a returned path grants nothing by itself.
class PathPlugin final : public Plugin {
public:
    explicit PathPlugin(std::shared_ptr<acl::Authority> authority) : authority_(std::move(authority)) {}

    std::string_view key() const override { return "path"; }

    bool handle(PluginRequest& r) override {
        ArgReader args(r.command, r.payload);
        // A value must arrive as finished JSON, while an error is quoted here. The lambda returns
        // nothing, so callers add the true with a comma.
        auto reply = [&](Expected<std::string> v) {
            if (v)
                r.responder->resolve(std::move(*v));
            else
                r.responder->reject(json::quote(v.error()));
        };
        if (r.command == "join" || r.command == "resolve") {
            auto parts = args.text_list("paths");
            if (!parts) return reply(Error{parts.error()}), true;
            fs::path p;
            if (r.command == "resolve") {
                // If the current folder can't be read, the path starts empty and the result stays
                // relative.
                std::error_code ec;
                p = fs::current_path(ec);
            }
            // An absolute part discards what came before it: "/a", "b", "/c", "d" give "/c/d".
            for (const auto& part : *parts) p /= part;
            return reply(json::quote(tidy(p))), true;
        }
        if (r.command == "normalize" || r.command == "dirname" || r.command == "basename" || r.command == "extname" ||
            r.command == "is_absolute") {
            auto path = args.text("path");
            if (!path) return reply(Error{path.error()}), true;
            fs::path p(*path);
            if (r.command == "normalize") return reply(json::quote(path->empty() ? "." : tidy(p))), true;
            if (r.command == "is_absolute") return reply(std::string(p.is_absolute() ? "true" : "false")), true;
            // Tidied first because a trailing separator would count as an empty last name: the
            // parent of "/a/b/" would be "/a/b" instead of "/a".
            fs::path clean(tidy(p));
            if (r.command == "dirname") {
                // The root and a bare name such as "a.txt" have no parent to give and are
                // rejected; "/a" gives "/".
                if (!clean.has_relative_path() || !clean.has_parent_path())
                    return reply(make_error("Couldn't get the parent directory")), true;
                return reply(json::quote(clean.parent_path().string())), true;
            }
            if (r.command == "extname") {
                // The last dot counts: "a.tar.gz" gives "gz". ".profile" has no extension and "a."
                // only a dot, so both fall under the length test.
                auto ext = clean.extension().string();
                if (ext.size() < 2) return reply(make_error("Couldn't get the extension of the file")), true;
                return reply(json::quote(ext.substr(1))), true;
            }
            auto name = clean.filename().string();
            if (name.empty() || name == "." || name == "..")
                return reply(make_error("Couldn't get the basename")), true;
            // The ending is compared as plain text, dot included: "a.txt" without ".txt" is "a". A
            // name equal to the ending is kept whole, so the result is not empty.
            if (auto ext = text(object_of(r.payload), "ext");
                ext && !ext->empty() && name.size() > ext->size() &&
                name.compare(name.size() - ext->size(), ext->size(), *ext) == 0)
                name.erase(name.size() - ext->size());
            return reply(json::quote(name)), true;
        }
        if (r.command == "resolve_directory") {
            auto* dir = member(object_of(r.payload), "directory");
            auto var = dir && dir->is_number_integer() ? base_directory_variable(dir->get<int>()) : std::nullopt;
            // The authority may be null here, as the factory accepts that; then only this command
            // fails.
            auto folder = var && authority_ ? authority_->folders().get(*var) : std::nullopt;
            if (!folder) return reply(make_error("unknown path")), true;
            fs::path p = *folder;
            if (auto rest = text(object_of(r.payload), "path"); rest && !rest->empty()) p /= *rest;
            return reply(json::quote(tidy(p))), true;
        }
        return false;
    }

private:
    std::shared_ptr<acl::Authority> authority_;
};

}  // namespace

// The number is a position counted from 1: 1 gives "$AUDIO", 21 "$HOME" and 23 "$TEMPLATE", while
// 0 and 24 give nothing. The order is what callers depend on, here and for the file plugin's
// baseDir, so an entry inserted in the middle would shift those after it. The views refer to
// static text and stay valid.
std::optional<std::string_view> base_directory_variable(int number) {
    static constexpr std::string_view kVariables[] = {
        "$AUDIO",  "$CACHE",   "$CONFIG",   "$DATA", "$LOCALDATA", "$DOCUMENT", "$DOWNLOAD",     "$PICTURE",
        "$PUBLIC", "$VIDEO",   "$RESOURCE", "$TEMP", "$APPCONFIG", "$APPDATA",  "$APPLOCALDATA", "$APPCACHE",
        "$APPLOG", "$DESKTOP", "$EXE",      "$FONT", "$HOME",      "$RUNTIME",  "$TEMPLATE",
    };
    if (number < 1 || number > static_cast<int>(std::size(kVariables))) return std::nullopt;
    return kVariables[number - 1];
}

PluginFactory path_plugin() {
    return [](const PluginEnv& env) -> Expected<std::shared_ptr<Plugin>> {
        return std::shared_ptr<Plugin>(std::make_shared<PathPlugin>(env.authority));
    };
}

}  // namespace quarvine::shell
