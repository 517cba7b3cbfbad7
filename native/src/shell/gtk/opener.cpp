/*
 * Opens URLs and paths through GIO, with the default handler or a named program. Paths are first
 * turned into file URIs, so both entry points end in launch(), which reports failures as error
 * values.
 */
#include "shell/gtk/opener.hpp"

#include <gio/gio.h>

#include "shell/gtk/gobject.hpp"

namespace quarvine::shell::gtk {

namespace {

// Hands a URI to a program as one argument; no command interpreter sees it.
Expected<void> launch(const std::string& uri, const std::optional<std::string>& with) {
    GError* raw = nullptr;
    if (!with) {
        if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) {
            GErrorPtr err(raw);
            return make_error(err ? err->message : "cannot open " + uri);
        }
        return {};
    }
    // The list holds a reference to each application and chosen merely borrows one, so the list is
    // freed after the launch.
    GList* apps = g_app_info_get_all();
    GAppInfo* chosen = nullptr;
    for (GList* a = apps; a; a = a->next) {
        auto* info = G_APP_INFO(a->data);
        const char* id = g_app_info_get_id(info);
        const char* name = g_app_info_get_name(info);
        const char* exe = g_app_info_get_executable(info);
        // The first match wins, by id, display name or executable; "viewer" also finds the id
        // "viewer.desktop". The null checks come first because comparing a std::string with a null
        // pointer is undefined.
        if ((id && *with == id) || (name && *with == name) || (exe && *with == exe) ||
            (id && *with + ".desktop" == id)) {
            chosen = info;
            break;
        }
    }
    Expected<void> result = make_error("no program named " + *with);
    if (chosen) {
        // A one-element list on the stack is enough, as the URI outlives the call.
        GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
        if (g_app_info_launch_uris(chosen, &uris, nullptr, &raw)) {
            result = {};
        } else {
            GErrorPtr err(raw);
            result = make_error(err ? err->message : "cannot open " + uri);
        }
    }
    g_list_free_full(apps, g_object_unref);
    return result;
}

}  // namespace

Expected<void> GioOpener::open_url(const std::string& url, const std::optional<std::string>& with) {
    return launch(url, with);
}

Expected<void> GioOpener::open_path(const std::string& path, const std::optional<std::string>& with) {
    GError* raw = nullptr;
    GString_ uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
    if (!uri) {
        GErrorPtr err(raw);
        return make_error(err ? err->message : "invalid path " + path);
    }
    return launch(uri.get(), with);
}

}  // namespace quarvine::shell::gtk
