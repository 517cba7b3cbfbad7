// Builder::run on GTK 3 and WebKitGTK 4.1: the web context with its data
// folder and the two URI schemes, the windows with their web views and the
// bridge's script message handler, automation for the tests, the event loop.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "call/thread_pool.hpp"
#include "common/files.hpp"
#include "shell/app_handle.hpp"
#include "shell/builder.hpp"
#include "shell/gtk/dialogs.hpp"
#include "shell/gtk/gobject.hpp"
#include "shell/gtk/guard.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/opener.hpp"
#include "shell/navigation.hpp"
#include "shell/path_scope.hpp"

namespace quarvine::shell {

namespace {

namespace fs = std::filesystem;
using gtk::GErrorPtr;
using gtk::GObjectPtr;
using gtk::GString_;
using gtk::guarded;

class GtkAppWindow;

// Everything the running application needs; it lives until the process ends.
struct Runtime {
    // Signal handlers and URI scheme callbacks keep raw pointers to this object, and each window
    // keeps a reference to it, so it must not move or be freed while the event loop can still call
    // them.
    AppContext context;
    std::shared_ptr<gtk::GlibMainThread> main = std::make_shared<gtk::GlibMainThread>();
    std::shared_ptr<ThreadPool> pool;
    std::shared_ptr<ThreadPool> file_worker;
    std::shared_ptr<gtk::GtkDialogs> gtk_dialogs;
    std::unique_ptr<AssetProvider> assets;
    std::vector<std::shared_ptr<Plugin>> plugins;
    std::shared_ptr<OpenerBackend> opener;
    ShellHandles handles;
    AppCommandHandler handler;
    std::string invoke_key;
    WebKitWebContext* web_context = nullptr;
    // Held by pointer because each window hands its own address to GTK signals; growing the vector
    // must not move the windows. Closed windows stay in the list with null widget pointers.
    std::vector<std::unique_ptr<GtkAppWindow>> windows;
    bool automation = false;
};

// Runs scripts in one web view.
class ViewScripts final : public PageScripts {
public:
    explicit ViewScripts(WebKitWebView* view) : view_(view) {
        // GObject sets view_ to null when the view goes away, which lets evaluate notice a closed
        // window. The destructor has to take the registration back while the view lives, or
        // GObject would later write into freed memory.
        g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    }
    ~ViewScripts() override {
        if (view_) g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    }

    void evaluate(std::string script, std::function<void(std::optional<std::string>)> on_done) override {
        if (!view_) return;  // the window is gone; nobody waits any more
        // Only into the application's own page, whatever the load.
        const char* uri = webkit_web_view_get_uri(view_);
        if (!uri || !is_app_page(uri, kAppOrigin)) return;
        // The callback goes through the C interface as a heap copy; finished takes it over and
        // deletes it. Neither early return above calls on_done, so a caller can't count on hearing
        // back once the view is gone or shows a foreign page.
        auto* pending = new std::function<void(std::optional<std::string>)>(std::move(on_done));
        webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, &ViewScripts::finished, pending);
    }

    std::uint64_t page_load() const override { return load_; }
    // A new document replaced the old one in the view.
    void committed() { ++load_; }

private:
    static void finished(GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(std::optional<std::string>)>> on_done(
            static_cast<std::function<void(std::optional<std::string>)>*>(data));
        GError* raw = nullptr;
        // The finish call must be made even when nobody wants the result, as it collects the value
        // and the error. The value is released unread: on_done hears only the error text, or
        // nothing on success.
        GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw));
        GErrorPtr err(raw);
        if (!*on_done) return;
        guarded("a script's completion handler",
                [&] { (*on_done)(err ? std::optional<std::string>(err->message) : std::nullopt); });
    }

    WebKitWebView* view_;
    // Counts documents, not requests: it goes up when a load is committed, so a navigation that
    // was refused leaves it as it was. Each incoming message is stamped with the count at its
    // arrival.
    std::uint64_t load_ = 1;
};

std::string string_property(JSCValue* object, const char* name) {
    // A property the object lacks comes back as an undefined value, so the type test covers both
    // absent and wrongly typed fields; both read as an empty string.
    GObjectPtr<JSCValue> v(jsc_value_object_get_property(object, name));
    if (!v || !jsc_value_is_string(v.get())) return {};
    GString_ s(jsc_value_to_string(v.get()));
    return s ? std::string(s.get()) : std::string();
}

std::uint64_t id_property(JSCValue* object, const char* name) {
    GObjectPtr<JSCValue> v(jsc_value_object_get_property(object, name));
    if (!v || !jsc_value_is_number(v.get())) return 0;
    double d = jsc_value_to_double(v.get());
    // JavaScript numbers are doubles, exact for whole numbers only up to 2^53, which is the bound
    // here. A value of -1, NaN or 2^53 gives 0, the same as a missing field, and 3.7 is cut to 3.
    return d >= 0 && d < 9007199254740992.0 ? static_cast<std::uint64_t>(d) : 0;
}

class GtkAppWindow final : public Window {
public:
    // Builds the window in a fixed order: the message handler, the view that uses it, the bridge
    // with its start-up script, the settings and signals, and only then the load. The first page
    // therefore already finds the bridge script in place, and its navigation is already judged.
    GtkAppWindow(Runtime& rt, const WindowConfig& config) : rt_(rt), label_(config.label) {
        window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_window_set_title(window_, config.title.c_str());
        gtk_window_set_default_size(window_, static_cast<int>(config.width), static_cast<int>(config.height));
        gtk_window_set_resizable(window_, config.resizable);
        gtk_window_set_decorated(window_, config.decorations);
        if (config.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
        if (config.maximized) gtk_window_maximize(window_);
        if (config.fullscreen) gtk_window_fullscreen(window_);

        GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
        // Connected before the handler is registered, so no message is missed.
        g_signal_connect(content.get(), ("script-message-received::" + std::string(kIpcHandlerName)).c_str(),
                         G_CALLBACK(&GtkAppWindow::on_message), this);
        webkit_user_content_manager_register_script_message_handler(content.get(),
                                                                    std::string(kIpcHandlerName).c_str());

        // These properties can be set only while the view is being constructed, hence g_object_new
        // instead of a later setter. The view takes its own reference to the content manager, so
        // the local one may go at the end of the constructor.
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", rt.web_context,
                                             "user-content-manager", content.get(), "is-controlled-by-automation",
                                             rt.automation ? TRUE : FALSE, nullptr));
        scripts_ = std::make_shared<ViewScripts>(view_);
        BridgeOptions options{rt.invoke_key, std::string(kAppOrigin), rt.context.authority, rt.plugins, rt.handler,
                              rt.handles};
        bridge_ = std::make_unique<Bridge>(std::move(options), rt.main, scripts_);
        // Injected at document start, before the page's own scripts run, and into the top frame
        // only, so a nested frame gets no bridge. The content manager keeps its own reference to
        // the script, which is why ours is dropped right after.
        WebKitUserScript* script =
            webkit_user_script_new(bridge_->init_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content.get(), script);
        webkit_user_script_unref(script);

        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        webkit_settings_set_enable_webgl(settings, TRUE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        // Every page of the application is a full load, and the back/forward cache would keep the page
        // left behind alive, the editor's whole plan and its GL context with it.
        webkit_settings_set_enable_page_cache(settings, FALSE);
        // The window's configuration decides when it names a value; otherwise the mere presence of
        // the environment variable turns the tools on, whatever its content.
        bool devtools = config.devtools.value_or(std::getenv("QUARVINE_DEVTOOLS") != nullptr);
        webkit_settings_set_enable_developer_extras(settings, devtools);
        // No native drop handler is installed (the configuration turns it
        // off): drag and drop is the page's own HTML drag events.

        g_signal_connect(view_, "close", G_CALLBACK(&GtkAppWindow::on_view_close), this);
        g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkAppWindow::on_decide_policy), this);
        g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkAppWindow::on_load_changed), this);
        g_signal_connect(window_, "destroy", G_CALLBACK(&GtkAppWindow::on_destroy), this);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

        std::string url = config.url;
        // The start page loads as the bare origin with "/" after it. Other values lose one leading
        // slash before the origin is put in front: "/editor.html" and "editor.html" both give the
        // origin followed by "/editor.html". A value with "://" in it is loaded as it stands.
        if (url == "index.html" || url == "/index.html" || url.empty()) url.clear();
        if (!url.empty() && url.find("://") == std::string::npos && url[0] == '/') url.erase(0, 1);
        webkit_web_view_load_uri(
            view_, url.find("://") != std::string::npos ? url.c_str() : (std::string(kAppOrigin) + "/" + url).c_str());
        if (config.visible) gtk_widget_show_all(GTK_WIDGET(window_));
        if (config.focus) gtk_widget_grab_focus(GTK_WIDGET(view_));
    }

    const std::string& label() const override { return label_; }

    bool set_icon(const RgbaImage& image) override {
        // The pixbuf reads height rows of width * 4 bytes, so a shorter buffer would be read past
        // its end: a 32 by 32 icon needs 4096 bytes. The product is computed in size_t, so it
        // doesn't wrap in a narrower type. A closed window also answers false.
        if (!window_ || image.rgba.size() < static_cast<std::size_t>(image.width) * image.height * 4) return false;
        GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
        GObjectPtr<GdkPixbuf> pixbuf(
            gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                      static_cast<int>(image.height), static_cast<int>(image.width * 4)));
        g_bytes_unref(bytes);
        if (!pixbuf) return false;
        gtk_window_set_icon(window_, pixbuf.get());
        return true;
    }

    GtkWindow* gtk_window() const { return window_; }
    WebKitWebView* view() const { return view_; }

private:
    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
        // The bridge rejects a call whose handling throws; this guard covers
        // reading the message itself.
        guarded("the bridge's message handler",
                [&] { static_cast<GtkAppWindow*>(self)->receive(webkit_javascript_result_get_js_value(result)); });
    }

    // Turns the page's message into an IpcMessage and always passes it on, even when it isn't an
    // object; the key and command are then empty. The source address is taken from the view and
    // not from the message, so the page can't state another one.
    void receive(JSCValue* value) {
        IpcMessage m;
        const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
        m.source = {label_, label_, uri ? uri : "", scripts_->page_load()};
        if (value && jsc_value_is_object(value)) {
            m.key = string_property(value, "key");
            m.command = string_property(value, "cmd");
            m.callback = id_property(value, "callback");
            m.error = id_property(value, "error");
            // Script messages lose typed arrays on the way, so a raw body
            // travels as base64 text.
            GObjectPtr<JSCValue> bytes(jsc_value_object_get_property(value, "bytes"));
            if (bytes && jsc_value_is_string(bytes.get())) {
                GString_ text(jsc_value_to_string(bytes.get()));
                gsize size = 0;
                // Decodes into the text's own buffer and returns that same pointer, so the bytes
                // are copied out while `text` still owns them, and data must not be freed
                // separately. "AQI=" gives the two bytes 1 and 2.
                guchar* data = g_base64_decode_inplace(text.get(), &size);
                m.body = std::vector<std::uint8_t>(data, data + size);
            } else {
                m.body = string_property(value, "body");
            }
            GObjectPtr<JSCValue> headers(jsc_value_object_get_property(value, "headers"));
            if (headers && jsc_value_is_object(headers.get())) {
                gchar** names = jsc_value_object_enumerate_properties(headers.get());
                for (gchar** n = names; n && *n; ++n) m.headers[*n] = string_property(headers.get(), *n);
                g_strfreev(names);
            }
        }
        bridge_->receive(std::move(m));
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        // Committed is the point at which the new document takes the old one's place; the started
        // and redirected events come while the old page is still there.
        if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkAppWindow*>(self)->scripts_->committed();
    }

    // The main frame stays on the application's origin (see navigation.hpp).
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) {
        // Returning TRUE tells WebKit that the decision has been made here, so each TRUE comes
        // after an ignore; FALSE leaves it to the default handling, which goes on with the load.
        // Responses are checked as well as navigations, and there only the main frame's own
        // document counts, so images and other subresources pass.
        auto* me = static_cast<GtkAppWindow*>(self);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
            const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
            if (uri && is_app_page(uri, kAppOrigin)) return FALSE;
            std::cerr << "quarvine: refused to leave the application's page for " << (uri ? uri : "") << std::endl;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string target = uri ? uri : "";
        // The new-window type is tested first, so a clicked link that asks for a window of its own
        // counts as new_window and not as link.
        NavigationKind kind =
            type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::new_window
            : webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED
                ? NavigationKind::link
                : NavigationKind::other;
        switch (judge_navigation(target, kind, kAppOrigin)) {
            case NavigationVerdict::allow:
                return FALSE;
            case NavigationVerdict::open_outside:
                // Whether the outside program opens or fails, the view itself stays where it is:
                // control falls through to the ignore below, and a failure is only logged.
                if (me->rt_.opener) {
                    if (auto opened = me->rt_.opener->open_url(target, std::nullopt); !opened)
                        std::cerr << "quarvine: could not open " << target << ": " << opened.error() << std::endl;
                }
                break;
            case NavigationVerdict::refuse:
                std::cerr << "quarvine: refused to leave the application's page for " << target << std::endl;
                break;
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static void on_view_close(WebKitWebView*, gpointer self) {
        auto* me = static_cast<GtkAppWindow*>(self);
        // Destroying the window emits "destroy", so a page that closes itself takes the same path
        // through on_destroy as a window closed by the user.
        if (me->window_) gtk_widget_destroy(GTK_WIDGET(me->window_));
    }

    static void on_destroy(GtkWidget*, gpointer self) {
        auto* me = static_cast<GtkAppWindow*>(self);
        // Cleared before the count below, so this window no longer counts as open. The object
        // itself stays in the list; set_icon and receive rely on these null pointers to notice
        // that the widgets are gone.
        me->window_ = nullptr;
        me->view_ = nullptr;
        bool any = false;
        for (const auto& w : me->rt_.windows)
            if (w->window_) any = true;
        // The last window closed ends the loop, and with it the process (code 0).
        if (!any) gtk_main_quit();
    }

    Runtime& rt_;
    std::string label_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::shared_ptr<ViewScripts> scripts_;
    std::unique_ptr<Bridge> bridge_;
};

class GtkApplicationView final : public Application {
public:
    explicit GtkApplicationView(Runtime& rt) : rt_(rt) {}
    // Returns a pointer owned by the runtime, or null for an unknown label. A closed window is
    // still found, since windows are not removed from the list.
    Window* window(std::string_view label) override {
        for (auto& w : rt_.windows)
            if (w->label() == label) return w.get();
        return nullptr;
    }

private:
    Runtime& rt_;
};

void finish(WebKitURISchemeRequest* request, HttpResponse r) {
    // The body moves to the heap because WebKit reads the stream after this function has returned.
    // The byte object's free function deletes the vector once the last reference, by then the
    // stream's, is dropped.
    auto* body = new std::vector<std::uint8_t>(std::move(r.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, body);
    gsize size = g_bytes_get_size(bytes);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(r.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!r.content_type.empty()) {
        webkit_uri_scheme_response_set_content_type(response.get(), r.content_type.c_str());
        // The content type is given both to the response and as a header, because the header set
        // installed below is what the page's fetch sees. The remaining headers are appended, so a
        // name that occurs twice keeps both values.
        soup_message_headers_replace(headers, "Content-Type", r.content_type.c_str());
    }
    for (const auto& [name, value] : r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The raw (still percent-encoded) path of a request URI.
std::string raw_path(WebKitURISchemeRequest* request) {
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    auto scheme_end = uri.find("://");
    std::size_t start = scheme_end == std::string::npos ? 0 : uri.find('/', scheme_end + 3);
    if (start == std::string::npos) return "/";
    auto end = uri.find_first_of("?#", start);
    return uri.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Answers a request of one of the two schemes; a request whose handling
// throws fails with that text instead of ending the process.
template <class Serve>
void answer_request(WebKitURISchemeRequest* request, Serve serve) {
    std::string failure;
    try {
        finish(request, serve(raw_path(request)));
        return;
    } catch (...) {
        failure = current_exception_text();
    }
    guarded("a URI scheme request", [&] {
        // The text goes in as an argument to "%s", so a percent sign in it is not read as a
        // format. The guard is needed because an exception must not travel through WebKit's C
        // code, which called us.
        GErrorPtr err(g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "internal error: %s", failure.c_str()));
        webkit_uri_scheme_request_finish_error(request, err.get());
    });
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* rt = static_cast<Runtime*>(data);
    answer_request(request,
                   [rt](const std::string& path) { return serve_application_request(*rt->assets, path, kAppOrigin); });
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* rt = static_cast<Runtime*>(data);
    answer_request(request, [rt, request](const std::string&) {
        // The asset handler takes the whole request URI instead of the cut path, and the authority
        // goes along to decide what may be read.
        return serve_asset_request(*rt->context.authority, webkit_uri_scheme_request_get_uri(request), kAppOrigin);
    });
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    auto* rt = static_cast<Runtime*>(data);
    // Hands the test driver a window that already exists instead of making one, so a session works
    // on the application's real page. Null means that every window has been closed.
    for (auto& w : rt->windows)
        if (w->view()) return w->view();
    return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    guarded("starting an automation session", [&] {
        auto* rt = static_cast<Runtime*>(data);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, rt->context.config.product_name.c_str());
        const auto& v = rt->context.package.version;
        webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                            static_cast<guint64>(v.patch));
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), rt);
    });
}

}  // namespace

fs::path executable_dir() {
    std::error_code ec;
    // The link names the running binary itself, whatever the working directory or the command used
    // to start it: "/opt/q/bin/app" gives "/opt/q/bin". If it can't be read, the current directory
    // stands in.
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path(ec) : exe.parent_path();
}

fs::path installed_resource_dir() { return resource_dir_for(executable_dir(), QUARVINE_SHARE_DIR); }

// Assembles the application and runs its event loop. It returns only on failure; after a normal
// run the process ends inside it, so nothing placed after a call to it runs then. Plugins,
// handles, handler and key come before the windows because each window copies them into its
// bridge, and the schemes must be registered before a view loads from them.
Error Builder::run(AppContext context) {
    if (!context.assets) return make_error("no embedded assets");
    if (!context.authority) return make_error("no permission authority");
    if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");

    // Leaked on purpose: the process ends from inside the event loop, and
    // workers may still be waiting for a dialog then.
    auto* rt = new Runtime();
    rt->context = std::move(context);
    rt->automation = [] {
        // Only the exact text "1" turns automation on; "true" or an empty value leaves it off. The
        // flag is read once, so the web context and the views agree on it.
        const char* v = std::getenv(kAutomationVariable);
        return v && std::string_view(v) == "1";
    }();
    const auto& config = rt->context.config;

    fs::path resources = installed_resource_dir();

    std::shared_ptr<DialogBackend> dialogs;
    if (const char* answers = std::getenv(kDialogAnswersVariable); answers && *answers) {
        dialogs = make_scripted_dialogs(answers);
    } else {
        // Stays null when scripted dialogs are in use; the window loop below tests for that before
        // it sets a parent.
        rt->gtk_dialogs = std::make_shared<gtk::GtkDialogs>();
        dialogs = rt->gtk_dialogs;
    }
    std::shared_ptr<OpenerBackend> opener;
    if (const char* log = std::getenv(kOpenerLogVariable); log && *log)
        opener = make_logging_opener(log);
    else
        opener = std::make_shared<gtk::GioOpener>();
    rt->opener = opener;

    rt->pool = std::make_shared<ThreadPool>();
    rt->file_worker = std::make_shared<ThreadPool>(1);
    PluginEnv env{rt->main, dialogs, opener, rt->context.authority, rt->file_worker};
    for (auto& factory : plugins_) {
        auto plugin = factory(env);
        if (!plugin) return Error{"a plugin failed to initialise: " + plugin.error()};
        rt->plugins.push_back(std::move(*plugin));
    }
    // The path plugin is added after the registered ones, and unlike theirs its failure doesn't
    // stop the start.
    if (auto path = path_plugin()(env)) rt->plugins.push_back(std::move(*path));

    rt->assets = std::make_unique<AssetProvider>(*rt->context.assets);
    rt->assets->setup();

    auto app = std::make_shared<ShellAppHandle>(resources, rt->main, dialogs, rt->context.authority);
    // The commands check the paths they are given against the file plugin's
    // scope, which allow_data_folder and the dialogs widen.
    rt->handles = ShellHandles{app, state_ ? state_ : std::make_shared<ManagedState>(), nullptr, rt->pool,
                               authority_path_scope(rt->context.authority)};
    // allow_data_folder looks the authority up in this managed state. It is the same object that
    // the asset scheme and the path scope use, so a folder admitted by the command takes effect in
    // all of them.
    rt->handles.state->manage(rt->context.authority);
    rt->handler = handler_;
    rt->invoke_key = make_invoke_key();

    // The web view's profile (local storage included) lives in the folder
    // named after the identifier; without it there is no window.
    fs::path data_dir = fs::path(g_get_user_data_dir()) / config.identifier;
    fs::path cache_dir = fs::path(g_get_user_cache_dir()) / config.identifier;
    if (auto made = files::create_dirs(data_dir); !made)
        return Error{"cannot create the data folder " + data_dir.string() + ": " + made.error()};
    GObjectPtr<WebKitWebsiteDataManager> data_manager(WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(), "base-cache-directory",
                     cache_dir.c_str(), nullptr)));
    rt->web_context = webkit_web_context_new_with_website_data_manager(data_manager.get());
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(rt->web_context);
    for (auto scheme : {kAppScheme, kAssetScheme}) {
        std::string s(scheme);
        // Marks both schemes as secure, so pages served by them aren't treated as insecure
        // content, and as CORS-enabled, so that requests from one scheme to the other are
        // possible.
        webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
    }
    webkit_web_context_register_uri_scheme(rt->web_context, std::string(kAppScheme).c_str(), on_app_request, rt,
                                           nullptr);
    webkit_web_context_register_uri_scheme(rt->web_context, std::string(kAssetScheme).c_str(), on_asset_request, rt,
                                           nullptr);
    if (rt->automation) {
        webkit_web_context_set_automation_allowed(rt->web_context, TRUE);
        g_signal_connect(rt->web_context, "automation-started", G_CALLBACK(on_automation_started), rt);
    }

    const auto& icon = rt->context.default_window_icon;
    if (icon.width > 0 && icon.rgba.size() >= static_cast<std::size_t>(icon.width) * icon.height * 4) {
        // The pixbuf borrows these pixels without copying them and has no free function; they stay
        // valid because the icon belongs to the leaked runtime.
        GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(
            icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width), static_cast<int>(icon.height),
            static_cast<int>(icon.width * 4), nullptr, nullptr));
        if (pixbuf) gtk_window_set_default_icon(pixbuf.get());
    }

    for (const auto& w : config.windows) {
        if (!w.create) continue;
        rt->windows.push_back(std::make_unique<GtkAppWindow>(*rt, w));
        // The first window created becomes the parent of the dialogs; later ones don't replace it.
        if (rt->gtk_dialogs && rt->windows.size() == 1) rt->gtk_dialogs->set_parent(rt->windows.front()->gtk_window());
    }

    if (setup_) {
        // Lives only for the length of the setup call, so setup must not keep a reference to it.
        // The windows exist by now and can be looked up by label.
        GtkApplicationView view(*rt);
        if (auto r = setup_(view); !r) return Error{r.error()};
    }

    gtk_main();
    // _Exit runs no destructors and flushes no streams, so buffered output would be lost without
    // these calls. Skipping the destructors is what lets the process end while worker threads are
    // still blocked.
    std::fflush(nullptr);
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(0);
}

}  // namespace quarvine::shell
