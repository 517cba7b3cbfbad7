// GTK file choosers and message boxes.
#pragma once

#include <gtk/gtk.h>

#include "shell/dialogs.hpp"

namespace quarvine::shell::gtk {

class GtkDialogs final : public DialogBackend {
public:
    // Dialogs are shown over this window once it exists.
    void set_parent(GtkWindow* parent) { parent_ = parent; }

    void choose_files(const FileDialogRequest& request,
                      std::function<void(std::optional<std::vector<std::string>>)> done) override;
    void show_message(const MessageRequest& request, std::function<void(bool)> done) override;

private:
    GtkWindow* parent_ = nullptr;
};

}  // namespace quarvine::shell::gtk
