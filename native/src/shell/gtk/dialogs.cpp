/*
 * Shows native file choosers and message boxes without blocking, and passes the user's answer to a
 * callback. Each request builds its dialog, moves the callback into a small heap record, connects
 * that record to the "response" signal and returns while the dialog is still open. When the answer
 * arrives, the handler takes the record back, lets go of the dialog and runs the callback inside
 * guarded(). Records and dialogs therefore outlive the method that made them, and the response
 * handlers are what frees them.
 */
#include "shell/gtk/dialogs.hpp"
#include "shell/gtk/guard.hpp"

#include <cctype>
#include <filesystem>

namespace quarvine::shell::gtk {

namespace {

namespace fs = std::filesystem;

// "*.[mM][vV][rR]": file choosers match patterns case-sensitively.
std::string any_case_pattern(const std::string& ext) {
    // The lone star stays as it is: "*.*" would leave out files that have no dot in their name.
    if (ext == "*") return "*";
    std::string p = "*.";
    // Extensions come without their leading dot, which is already in the prefix: "tar.gz" gives
    // "*.[tT][aA][rR].[gG][zZ]". The unsigned char matters, since isalpha() on a negative char is
    // undefined.
    for (unsigned char c : ext) {
        if (std::isalpha(c)) {
            p += '[';
            p += static_cast<char>(std::tolower(c));
            p += static_cast<char>(std::toupper(c));
            p += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            // Brackets turn a wildcard into a literal, so "a*" gives "*.[aA][*]" and matches just
            // a real star.
            p += '[';
            p += static_cast<char>(c);
            p += ']';
        } else {
            p += static_cast<char>(c);
        }
    }
    return p;
}

struct FileCall {
    std::function<void(std::optional<std::vector<std::string>>)> done;
};

void on_file_response(GtkNativeDialog* dialog, int response, gpointer data) {
    // Takes ownership back from the signal's raw pointer, so the record is freed on return even
    // when the callback throws.
    std::unique_ptr<FileCall> call(static_cast<FileCall*>(data));
    // The names have to be read before the unref below, which gives up the reference held since
    // the dialog was created.
    GSList* names =
        response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog)) : nullptr;
    g_object_unref(dialog);
    guarded("a file dialog's answer", [&] {
        std::optional<std::vector<std::string>> picked;
        std::vector<std::string> paths;
        for (GSList* n = names; n; n = n->next) paths.emplace_back(static_cast<char*>(n->data));
        // An empty list becomes nullopt, so a cancelled dialog and an accepted one that yields no
        // local file name look the same to the callback.
        if (!paths.empty()) picked = std::move(paths);
        call->done(std::move(picked));
    });
    // Reached even after a throwing callback, because guarded() swallows the exception; the paths
    // were copied out, so nothing still points into the list.
    g_slist_free_full(names, g_free);
}

struct MessageCall {
    std::function<void(bool)> done;
};

void on_message_response(GtkDialog* dialog, int response, gpointer data) {
    std::unique_ptr<MessageCall> call(static_cast<MessageCall*>(data));
    // The dialog goes first, so a callback that opens another one does not stack it on this one.
    // Closing the window gives a response other than ACCEPT and so counts as false.
    gtk_widget_destroy(GTK_WIDGET(dialog));
    guarded("a message dialog's answer", [&] { call->done(response == GTK_RESPONSE_ACCEPT); });
}

}  // namespace

void GtkDialogs::choose_files(const FileDialogRequest& req,
                              std::function<void(std::optional<std::vector<std::string>>)> done) {
    GtkFileChooserAction action = req.kind == FileDialogRequest::Kind::save     ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : req.kind == FileDialogRequest::Kind::folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                                : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* fallback_title = req.kind == FileDialogRequest::Kind::save     ? "Save File"
                                 : req.kind == FileDialogRequest::Kind::folder ? "Select Folder"
                                                                               : "Open File";
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(req.title.empty() ? fallback_title : req.title.c_str(),
                                                               parent_, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // GTK does not allow multiple selection in save mode, so the request's flag is dropped there.
    gtk_file_chooser_set_select_multiple(chooser, req.multiple && req.kind != FileDialogRequest::Kind::save);
    gtk_file_chooser_set_create_folders(chooser, req.can_create_directories);
    if (req.kind == FileDialogRequest::Kind::save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // The default path may be a folder, an existing file or a name yet to be created. Saving to
    // "/home/u/plan.mvr" opens /home/u with "plan.mvr" typed in, whether or not it exists; opening
    // the same path selects the file only if it is there. The error_code overloads make an
    // unreadable path count as absent instead of throwing.
    if (req.default_path && !req.default_path->empty()) {
        fs::path p(*req.default_path);
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            gtk_file_chooser_set_current_folder(chooser, p.c_str());
        } else {
            if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec))
                gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
            if (req.kind == FileDialogRequest::Kind::save && p.has_filename())
                gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
            else if (fs::exists(p, ec))
                gtk_file_chooser_set_filename(chooser, p.c_str());
        }
    }
    for (const auto& f : req.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
    // Nothing is released here: the dialog and the record stay alive until on_file_response, which
    // must run just once for them.
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), new FileCall{std::move(done)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkDialogs::show_message(const MessageRequest& req, std::function<void(bool)> done) {
    GtkMessageType type = req.kind == MessageRequest::Kind::warning ? GTK_MESSAGE_WARNING
                          : req.kind == MessageRequest::Kind::error ? GTK_MESSAGE_ERROR
                                                                    : GTK_MESSAGE_INFO;
    // A plain notice that offers a choice gets the question type; warnings and errors keep theirs
    // whatever their buttons.
    if (req.buttons != MessageRequest::Buttons::ok && type == GTK_MESSAGE_INFO) type = GTK_MESSAGE_QUESTION;
    // The message goes through "%s" so that a percent sign in it is not read as a format
    // directive.
    GtkWidget* dialog =
        gtk_message_dialog_new(parent_, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                               GTK_BUTTONS_NONE, "%s", req.message.c_str());
    if (!req.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), req.title.c_str());
    // A null cancel means a single button, and the request's cancel_label is then ignored.
    const char* cancel = nullptr;
    const char* ok = "_OK";
    if (req.buttons == MessageRequest::Buttons::ok_cancel) cancel = "_Cancel";
    if (req.buttons == MessageRequest::Buttons::yes_no) {
        ok = "_Yes";
        cancel = "_No";
    }
    if (cancel)
        gtk_dialog_add_button(GTK_DIALOG(dialog), req.cancel_label ? req.cancel_label->c_str() : cancel,
                              GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(dialog), req.ok_label ? req.ok_label->c_str() : ok, GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), new MessageCall{std::move(done)});
    gtk_widget_show(dialog);
}

}  // namespace quarvine::shell::gtk
