// The opener plugin: URLs and paths go to the desktop's default handler when
// the opener scope admits them. Its page script sends qualifying link clicks
// there instead of letting the web view follow them.
#include "call/args.hpp"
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
    OpenerPlugin(std::shared_ptr<OpenerBackend> opener, std::shared_ptr<acl::Authority> authority)
        : opener_(std::move(opener)), authority_(std::move(authority)) {}

    std::string_view key() const override { return "opener"; }
    std::string page_script() const override { return std::string(kLinkScript); }

    bool handle(PluginRequest& r) override {
        if (r.command == "open_url") return open_url(r), true;
        if (r.command == "open_path") return open_path(r), true;
        return false;
    }

private:
    void open_url(PluginRequest& r) {
        auto url = ArgReader(r.command, r.payload).text("url");
        if (!url) return r.responder->reject(json::quote(url.error()));
        auto with = text(object_of(r.payload), "with");
        auto allowed = authority_->check_open_url(*url, with, r.grant);
        if (!allowed) return r.responder->reject(json::quote(allowed.error()));
        auto done = opener_->open_url(*url, with);
        if (!done) return r.responder->reject(json::quote(done.error()));
        r.responder->resolve("null");
    }

    void open_path(PluginRequest& r) {
        auto path = ArgReader(r.command, r.payload).text("path");
        if (!path) return r.responder->reject(json::quote(path.error()));
        auto with = text(object_of(r.payload), "with");
        auto allowed = authority_->check_open_path(*path, with, r.grant);
        if (!allowed) return r.responder->reject(json::quote(allowed.error()));
        auto done = opener_->open_path(allowed->string(), with);
        if (!done) return r.responder->reject(json::quote(done.error()));
        r.responder->resolve("null");
    }

    std::shared_ptr<OpenerBackend> opener_;
    std::shared_ptr<acl::Authority> authority_;
};

}  // namespace

PluginFactory opener_plugin() {
    return [](const PluginEnv& env) -> Expected<std::shared_ptr<Plugin>> {
        if (!env.opener || !env.authority) return make_error("the opener plugin needs the desktop's opener and scopes");
        return std::shared_ptr<Plugin>(std::make_shared<OpenerPlugin>(env.opener, env.authority));
    };
}

}  // namespace quarvine::shell
