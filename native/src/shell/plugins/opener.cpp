// The opener plugin: URLs and paths go to the desktop's default handler when
// the opener scope admits them. Its page script sends qualifying link clicks
// there instead of letting the web view follow them.
#include <filesystem>

#include "commands/args.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/plugins/util.hpp"

namespace quarvine::shell {

namespace {

using Json = nlohmann::json;
using namespace plugin_args;

// A primary click without Meta or Alt that the page left alone, on a link
// whose target is "_blank" or made with Ctrl or Shift, to an http:, https:,
// mailto: or tel: address.
constexpr std::string_view kLinkScript = R"JS((() => {
  'use strict';
  const internals = window.__QUARVINE_INTERNALS__;
  if (!internals) return;
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((el) => el instanceof HTMLAnchorElement && el.href);
    if (!link) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URL(link.href); } catch (e) { return; }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    internals.invoke('plugin:opener|open_url', { url: url.href }).catch((e) => console.error(e));
  });
})();)JS";

class OpenerPlugin final : public Plugin {
public:
    OpenerPlugin(std::shared_ptr<OpenerBackend> opener, std::vector<Glob> urls, std::vector<Glob> url_denies,
                 PatternScope paths)
        : opener_(std::move(opener)), urls_(std::move(urls)), url_denies_(std::move(url_denies)), paths_(std::move(paths)) {}

    std::string_view key() const override { return "opener"; }
    std::string page_script() const override { return std::string(kLinkScript); }

    bool handle(PluginRequest& r) override {
        if (r.command == "open_url") return open_url(r), true;
        if (r.command == "open_path") return open_path(r), true;
        return false;
    }

private:
    static std::string with_suffix(const std::optional<std::string>& with) {
        return with ? " with " + *with : std::string();
    }

    void open_url(PluginRequest& r) {
        auto url = ArgReader(r.command, r.payload).text("url");
        if (!url) return r.responder->reject(json::quote(url.error()));
        auto with = text(object_of(r.payload), "with");
        bool allowed = false;
        for (const auto& g : urls_)
            if (g.matches(*url)) allowed = true;
        for (const auto& g : url_denies_)
            if (g.matches(*url)) allowed = false;
        if (!allowed) return r.responder->reject(json::quote("Not allowed to open url " + *url + with_suffix(with)));
        auto done = opener_->open_url(*url, with);
        if (!done) return r.responder->reject(json::quote(done.error()));
        r.responder->resolve("null");
    }

    void open_path(PluginRequest& r) {
        auto path = ArgReader(r.command, r.payload).text("path");
        if (!path) return r.responder->reject(json::quote(path.error()));
        auto with = text(object_of(r.payload), "with");
        // Only folders: handing an arbitrary file to its default handler can
        // run it, and the page only ever opens the exports folder.
        std::error_code ec;
        std::string canon = canonical_form(*path).string();
        bool allowed = std::filesystem::path(*path).is_absolute() && !paths_.denies(canon) && paths_.allows(canon) &&
                       std::filesystem::is_directory(canon, ec);
        if (!allowed) return r.responder->reject(json::quote("Not allowed to open path " + *path + with_suffix(with)));
        auto done = opener_->open_path(canon, with);
        if (!done) return r.responder->reject(json::quote(done.error()));
        r.responder->resolve("null");
    }

    std::shared_ptr<OpenerBackend> opener_;
    std::vector<Glob> urls_, url_denies_;
    PatternScope paths_;
};

}  // namespace

PluginFactory opener_plugin() {
    return [](const PluginEnv& env) -> Expected<std::shared_ptr<Plugin>> {
        if (!env.opener) return make_error("the opener plugin needs the desktop's opener");
        std::vector<Glob> urls, denies;
        PatternScope paths;
        if (env.authority) {
            auto entries = env.authority->scope("opener");
            for (auto* list : {&entries.allow, &entries.deny}) {
                for (const auto& e : *list) {
                    if (auto u = text(e, "url")) {
                        auto g = Glob::compile(*u, false);
                        if (!g) return Error{g.error()};
                        (list == &entries.allow ? urls : denies).push_back(std::move(*g));
                    }
                }
            }
            auto added = paths.add_entries(env.bases, entries.allow, entries.deny);
            if (!added) return Error{added.error()};
        }
        return std::shared_ptr<Plugin>(
            std::make_shared<OpenerPlugin>(env.opener, std::move(urls), std::move(denies), std::move(paths)));
    };
}

}  // namespace quarvine::shell
