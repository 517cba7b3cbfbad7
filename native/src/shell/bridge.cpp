#include "shell/bridge.hpp"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <optional>
#include <random>

#include "call/table.hpp"
#include "json/json.hpp"

namespace quarvine::shell {

namespace {

// The page's bridge object. Calls post {key, cmd, callback, error, headers}
// with either `body` (the JSON text of the argument object) or `bytes` (a raw
// body, as base64); answers come back through __run(id, value), and so does each channel
// message, to the channel's callback.
constexpr std::string_view kBridgeScript = R"JS((() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '@NAME@')) return;
  if (location.protocol + '//' + location.host !== @ORIGIN@) return;
  const KEY = @KEY@;
  const handler = window.webkit.messageHandlers['@HANDLER@'];
  const callbacks = new Map();
  const words = new Uint32Array(2);
  function newId() {
    let id;
    do {
      crypto.getRandomValues(words);
      id = (words[0] & 0x1fffff) * 0x100000000 + words[1];
    } while (id === 0 || callbacks.has(id));
    return id;
  }
  function transformCallback(callback, once = false) {
    const id = newId();
    callbacks.set(id, { callback, once: once === true });
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  function run(id, payload) {
    const entry = callbacks.get(id);
    if (entry === undefined) return;
    if (entry.once) callbacks.delete(id);
    if (typeof entry.callback === 'function') entry.callback(payload);
  }
  // A large answer arrives in pieces (text of its JSON); the last one
  // parses the whole and hands it on like __run.
  const pieces = new Map();
  function piece(id, text, last) {
    // Pieces of an answer nobody waits for (a call of an earlier document) are not kept.
    if (!callbacks.has(id)) {
      pieces.delete(id);
      return;
    }
    let parts = pieces.get(id);
    if (parts === undefined) pieces.set(id, (parts = []));
    parts.push(text);
    if (!last) return;
    pieces.delete(id);
    if (callbacks.has(id)) run(id, JSON.parse(parts.join('')));
  }
  function dropPieces(id) {
    pieces.delete(id);
  }
  function headersOf(options) {
    const out = {};
    const h = options && options.headers;
    if (!h) return out;
    const pairs = typeof Headers !== 'undefined' && h instanceof Headers ? h.entries()
      : Array.isArray(h) ? h : Object.entries(h);
    for (const [k, v] of pairs) out[String(k).toLowerCase()] = String(v);
    return out;
  }
  // A raw body as base64 text: script messages do not carry typed arrays.
  function bytesOf(args) {
    let bytes = null;
    if (args instanceof ArrayBuffer) bytes = new Uint8Array(args);
    else if (ArrayBuffer.isView(args)) bytes = new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    if (bytes === null) return null;
    if (typeof bytes.toBase64 === 'function') return bytes.toBase64();
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }
  function invoke(cmd, args = {}, options = undefined) {
    return new Promise((resolve, reject) => {
      const ok = transformCallback((value) => { callbacks.delete(err); resolve(value); }, true);
      const err = transformCallback((error) => { callbacks.delete(ok); reject(error); }, true);
      const message = { key: KEY, cmd: String(cmd), callback: ok, error: err, headers: {} };
      try {
        message.headers = headersOf(options);
        const bytes = bytesOf(args);
        if (bytes !== null) message.bytes = bytes;
        else message.body = JSON.stringify(args === undefined ? {} : args);
        handler.postMessage(message);
      } catch (e) {
        run(err, String(e && e.message ? e.message : e));
      }
    });
  }
  function convertFileSrc(filePath, protocol = 'asset') {
    return protocol + '://localhost/' + encodeURIComponent(filePath);
  }
  const internals = {};
  Object.defineProperties(internals, {
    invoke: { value: invoke, enumerable: true },
    transformCallback: { value: transformCallback, enumerable: true },
    unregisterCallback: { value: unregisterCallback, enumerable: true },
    convertFileSrc: { value: convertFileSrc, enumerable: true },
    __run: { value: run },
    __piece: { value: piece },
    __dropPieces: { value: dropPieces },
  });
  Object.freeze(internals);
  Object.defineProperty(window, '@NAME@', { value: internals, enumerable: false, configurable: false, writable: false });
})();
)JS";

void replace_all(std::string& s, std::string_view what, std::string_view with) {
    for (auto pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + with.size()))
        s.replace(pos, what.size(), with);
}

class PageResponder final : public Responder {
public:
    PageResponder(std::shared_ptr<MainThread> main, std::shared_ptr<PageScripts> page, std::uint64_t ok,
                  std::uint64_t err, std::uint64_t load)
        : main_(std::move(main)), page_(std::move(page)), ok_(ok), err_(err), load_(load) {}

    void resolve(std::string json) override { deliver(ok_, std::move(json)); }
    void reject(std::string json) override { deliver(err_, std::move(json)); }

private:
    void deliver(std::uint64_t id, std::string json) {
        if (answered_.exchange(true)) return;  // a responder answers once
        // The scripts are made on the answering thread (a worker for long
        // commands): the event loop only hands them to the page.
        auto delivery = std::make_shared<Delivery>();
        delivery->page = page_;
        delivery->main = main_;
        delivery->scripts = answer_scripts(id, json);
        delivery->ok = ok_;
        delivery->err = err_;
        delivery->load = load_;
        main_->post([delivery] { send_more(delivery); });
    }

    // One answer on its way, piece by piece.
    struct Delivery {
        std::shared_ptr<PageScripts> page;
        std::shared_ptr<MainThread> main;
        std::vector<std::string> scripts;
        std::size_t sent = 0;  // scripts handed to the page
        std::size_t ran = 0;   // of those, the ones the page reported back on
        std::optional<std::string> failure;
        std::uint64_t ok = 0, err = 0, load = 0;
    };

    // Hands the page the next pieces, up to kAnswerPiecesInFlight waiting in
    // it at once: the page runs them in order, one task each, so it still
    // draws between them, but no piece waits a whole round trip through the
    // event loop for the one before. The page that asked may be gone by then:
    // another document would get the answer (it only has to define the
    // callback), so it is dropped.
    static void send_more(const std::shared_ptr<Delivery>& d) {
        while (!d->failure && d->sent < d->scripts.size() && d->sent - d->ran < kAnswerPiecesInFlight) {
            if (d->page->page_load() != d->load) return;
            std::string script = std::move(d->scripts[d->sent++]);
            d->page->evaluate(std::move(script), [d](std::optional<std::string> error) { piece_ran(d, error); });
        }
    }

    static void piece_ran(const std::shared_ptr<Delivery>& d, const std::optional<std::string>& error) {
        ++d->ran;
        if (d->page->page_load() != d->load) return;
        if (error && !d->failure) {
            // The answer could not be handed over (not JSON, or too large):
            // reject instead of leaving the promise waiting.
            d->failure = *error;
            d->scripts.clear();
        }
        if (!d->failure) {
            if (d->sent < d->scripts.size()) d->main->post([d] { send_more(d); });
            return;
        }
        // Once the pieces already sent have run, so that none arrives after the drop.
        if (d->ran != d->sent) return;
        std::string reject = "window." + std::string(kInternalsName) + ".__dropPieces(" + std::to_string(d->ok) + ");" +
                             callback_script(d->err, json::quote("failed to deliver the answer: " + *d->failure));
        d->page->evaluate(std::move(reject), [](std::optional<std::string>) {});
    }

    std::shared_ptr<MainThread> main_;
    std::shared_ptr<PageScripts> page_;
    std::uint64_t ok_, err_, load_;
    std::atomic<bool> answered_{false};
};

class PageChannels final : public ChannelSink {
public:
    PageChannels(std::shared_ptr<MainThread> main, std::shared_ptr<PageScripts> page, std::uint64_t load)
        : main_(std::move(main)), page_(std::move(page)), load_(load) {}

    // Each message is posted as it is sent; messages of one sender reach the
    // page in the order sent (the event-loop queue keeps its order, and so do
    // the scripts it starts in the page), and before the sender's answer.
    // Like answers, they go to the page load that made the call only.
    void send(std::uint64_t id, std::string json) override {
        main_->post([page = page_, id, load = load_, script = callback_script(id, json)]() mutable {
            if (page->page_load() != load) return;
            page->evaluate(std::move(script), [id](std::optional<std::string> error) {
                if (!error) return;
                std::cerr << "quarvine: channel " << id << " message not delivered: " << *error << std::endl;
            });
        });
    }

private:
    std::shared_ptr<MainThread> main_;
    std::shared_ptr<PageScripts> page_;
    std::uint64_t load_;
};

}  // namespace

std::string make_invoke_key() {
    std::random_device rd;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (int i = 0; i < 8; ++i) {
        auto word = rd();
        for (int b = 0; b < 8; ++b) key.push_back(kHex[(word >> (b * 4)) & 15]);
    }
    return key;
}

namespace {

// `text` as the inside of a double-quoted script string.
void append_string_body(std::string& s, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"' || c == '\\') {
            s += '\\';
            s += c;
        } else if (c == '\n') {
            s += "\\n";
        } else if (c == '\r') {
            s += "\\r";
        } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            s += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            s += c;
        }
    }
}

}  // namespace

std::string callback_script(std::uint64_t id, std::string_view json) {
    std::string s;
    s.reserve(json.size() + 64);
    s += "window.";
    s += kInternalsName;
    s += ".__run(";
    s += std::to_string(id);
    s += ',';
    // A large value goes through JSON.parse: the engine reads a string far
    // faster, and in far less memory, than the same value as script source.
    constexpr std::size_t kLiteralLimit = 64 * 1024;
    if (json.size() <= kLiteralLimit) {
        s += json;
    } else {
        s += "JSON.parse(\"";
        append_string_body(s, json);
        s += "\")";
    }
    s += ");";
    return s;
}

std::vector<std::string> answer_scripts(std::uint64_t id, std::string_view json, std::size_t piece_bytes) {
    if (json.size() <= piece_bytes) return {callback_script(id, json)};
    piece_bytes = std::max<std::size_t>(piece_bytes, 4);
    std::vector<std::string> scripts;
    std::size_t start = 0;
    while (start < json.size()) {
        std::size_t end = std::min(json.size(), start + piece_bytes);
        // Never inside a UTF-8 sequence: each piece is a string of its own.
        while (end < json.size() && (static_cast<unsigned char>(json[end]) & 0xC0) == 0x80) ++end;
        std::string s;
        s.reserve(end - start + 64);
        s += "window.";
        s += kInternalsName;
        s += ".__piece(";
        s += std::to_string(id);
        s += ",\"";
        append_string_body(s, json.substr(start, end - start));
        s += end == json.size() ? "\",true);" : "\",false);";
        scripts.push_back(std::move(s));
        start = end;
    }
    return scripts;
}

Bridge::Bridge(BridgeOptions options, std::shared_ptr<MainThread> main, std::shared_ptr<PageScripts> page)
    : options_(std::move(options)), main_(std::move(main)), page_(std::move(page)) {}

std::string Bridge::init_script() const {
    std::string s(kBridgeScript);
    replace_all(s, "@NAME@", kInternalsName);
    replace_all(s, "@HANDLER@", kIpcHandlerName);
    replace_all(s, "@KEY@", json::quote(options_.invoke_key));
    replace_all(s, "@ORIGIN@", json::quote(options_.page_origin));
    for (const auto& p : options_.plugins) {
        auto extra = p->page_script();
        if (!extra.empty()) {
            s += extra;
            s += '\n';
        }
    }
    return s;
}

std::shared_ptr<Responder> Bridge::responder_for(const IpcMessage& m) {
    return std::make_shared<PageResponder>(main_, page_, m.callback, m.error, m.source.page_load);
}

void Bridge::receive(IpcMessage m) {
    if (m.key != options_.invoke_key) {
        // The expected key is the process's secret: it is named, not printed.
        std::cerr << "quarvine: dropped an IPC call to " << json::quote(m.command)
                  << ": expected the invoke key of this process, received " << json::quote(m.key) << std::endl;
        return;
    }
    auto responder = responder_for(m);
    const std::string command = m.command;
    try {
        route(std::move(m), responder);
    } catch (...) {
        // Whatever threw (a plugin, the handler, memory), the call is
        // answered and the bridge goes on.
        responder->reject(json::quote(internal_error_text(command, current_exception_text())));
    }
}

void Bridge::route(IpcMessage m, const std::shared_ptr<Responder>& responder) {
    auto reject_now = [&](const std::string& text) { responder->reject(json::quote(text)); };
    InvokePayload payload;
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&m.body)) {
        payload = std::move(*bytes);
    } else {
        const auto& text = std::get<std::string>(m.body);
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        if (parsed.is_discarded()) {
            reject_now("invalid IPC body for command " + m.command + ": not JSON");
            return;
        }
        payload = std::move(parsed);
    }

    if (auto plugin = acl::parse_plugin_command(m.command)) {
        auto grant = options_.authority
                         ? options_.authority->check_command(m.command, m.source.window_label, m.source.webview_label,
                                                             m.source.page_url)
                         : Expected<acl::Grant>(make_error("Command " + m.command + " not allowed by ACL"));
        if (!grant) {
            reject_now(grant.error());
            return;
        }
        std::string key(plugin->key), name(plugin->name);
        PluginRequest request{name, std::move(payload), std::move(m.headers), m.source, std::move(*grant), responder};
        for (const auto& p : options_.plugins) {
            if (p->key() != key) continue;
            if (p->handle(request)) return;
            break;
        }
        reject_now("Command " + name + " not found");
        return;
    }

    ShellHandles handles = options_.handles;
    handles.channels = std::make_shared<PageChannels>(main_, page_, m.source.page_load);
    CommandCall call{m.command, std::move(payload), responder, std::move(handles)};
    if (!options_.app_handler || !options_.app_handler(std::move(call)))
        reject_now("Command " + m.command + " not found");
}

}  // namespace quarvine::shell
