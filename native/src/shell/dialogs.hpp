// The window system's dialogs as the plugins and the folder picker use them.
// Every call is made on the event-loop thread; `done` runs once, later or at
// once, on that thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarvine::shell {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; "*" for any
};

struct FileDialogRequest {
    enum class Kind { open, save, folder };
    Kind kind = Kind::open;
    std::string title;
    std::optional<std::string> default_path;  // a folder, or a file (name proposed)
    std::vector<FileFilter> filters;
    bool multiple = false;
    bool can_create_directories = true;
};

struct MessageRequest {
    enum class Kind { info, warning, error };
    enum class Buttons { ok, ok_cancel, yes_no };
    std::string purpose;  // "message", "ask" or "confirm"
    std::string title;
    std::string message;
    Kind kind = Kind::info;
    Buttons buttons = Buttons::ok;
    std::optional<std::string> ok_label;
    std::optional<std::string> cancel_label;
};

class DialogBackend {
public:
    virtual ~DialogBackend() = default;
    // The chosen paths (one unless `multiple`), or nothing when cancelled.
    virtual void choose_files(const FileDialogRequest& request,
                              std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
    // True for OK / Yes, false for Cancel / No or a closed box.
    virtual void show_message(const MessageRequest& request, std::function<void(bool)> done) = 0;
};

// Dialogs that answer from a file instead of asking anyone: the end-to-end
// tests name the file in QUARVINE_TEST_DIALOG_ANSWERS. The file holds a JSON
// object with a list of answers per kind ("open", "save", "folder",
// "message", "ask", "confirm"); each dialog takes the first answer of its
// kind and writes the file back without it (no answer left: cancelled), and
// appends what it was asked to the list "requests".
std::shared_ptr<DialogBackend> make_scripted_dialogs(std::filesystem::path answers_file);

// The environment setting that selects the scripted dialogs.
inline constexpr const char* kDialogAnswersVariable = "QUARVINE_TEST_DIALOG_ANSWERS";

}  // namespace quarvine::shell
