// Ownership of GLib objects and strings.
#pragma once

#include <glib-object.h>

#include <memory>

namespace quarvine::shell::gtk {

// Deleters that let std::unique_ptr give back what GLib hands out: a reference for an object,
// g_free for a string, g_error_free for an error.
struct ObjectUnref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct FreeString {
    void operator()(gchar* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<gchar, FreeString>;

struct FreeError {
    void operator()(GError* e) const {
        if (e) g_error_free(e);
    }
};
using GErrorPtr = std::unique_ptr<GError, FreeError>;

}  // namespace quarvine::shell::gtk
