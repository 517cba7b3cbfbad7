// Dialogs and opener for the end-to-end tests: answers come from a file and
// nothing is shown or launched. Selected only through environment settings.
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "common/files.hpp"
#include "shell/dialogs.hpp"
#include "shell/opener.hpp"

namespace quarvine::shell {

namespace {

using Json = nlohmann::json;

// Replays answers from a JSON file that holds one array for each kind of request. Every call goes
// through take(), which uses up an answer and writes the request back to the same file, so a test
// can read there what was asked. The callbacks run on the calling thread, before the method
// returns.
class ScriptedDialogs final : public DialogBackend {
public:
    explicit ScriptedDialogs(std::filesystem::path file) : file_(std::move(file)) {}

    void choose_files(const FileDialogRequest& req,
                      std::function<void(std::optional<std::vector<std::string>>)> done) override {
        const char* kind = req.kind == FileDialogRequest::Kind::open   ? "open"
                           : req.kind == FileDialogRequest::Kind::save ? "save"
                                                                       : "folder";
        Json asked = {{"kind", kind}, {"title", req.title}, {"multiple", req.multiple}};
        // Null is written when no default path was given, so the recorded request has the same
        // members each time.
        asked["defaultPath"] = req.default_path ? Json(*req.default_path) : Json(nullptr);
        Json filters = Json::array();
        for (const auto& f : req.filters) filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
        asked["filters"] = filters;
        Json answer = take(kind, asked);
        // A single string stands for one chosen path. An array is passed on with its strings
        // whatever `multiple` says, and its other values are dropped.
        if (answer.is_string()) return done(std::vector<std::string>{answer.get<std::string>()});
        if (answer.is_array()) {
            std::vector<std::string> paths;
            for (const auto& p : answer)
                if (p.is_string()) paths.push_back(p.get<std::string>());
            // An array without strings counts as cancelled, just like null or a missing answer.
            return done(paths.empty() ? std::nullopt : std::optional(paths));
        }
        done(std::nullopt);
    }

    void show_message(const MessageRequest& req, std::function<void(bool)> done) override {
        Json asked = {{"kind", req.purpose}, {"title", req.title}, {"message", req.message}};
        Json answer = take(req.purpose, asked);
        // Without a yes-or-no answer, a plain message counts as confirmed and the other purposes
        // as declined.
        done(answer.is_boolean() ? answer.get<bool>() : req.purpose == "message");
    }

private:
    // Takes the first answer of a kind and records the request.
    Json take(const std::string& kind, const Json& asked) {
        // Held over the whole read, change and write; two calls in between each other would take
        // the same answer or lose a request.
        std::lock_guard lock(mutex_);
        // A file that is absent or holds no JSON object is treated as empty, and is then replaced
        // by one with just the request.
        Json doc = Json::object();
        auto text = files::read_utf8(file_);
        if (text.status == files::ReadStatus::ok) {
            auto parsed = Json::parse(text.text, nullptr, false);
            if (parsed.is_object()) doc = std::move(parsed);
        }
        Json answer = nullptr;
        if (doc.contains(kind) && doc[kind].is_array() && !doc[kind].empty()) {
            // Answers are used in order: from ["a", "b"] the first call gets "a" and leaves ["b"]
            // for the next.
            answer = doc[kind].front();
            doc[kind].erase(doc[kind].begin());
        }
        if (!doc.contains("requests") || !doc["requests"].is_array()) doc["requests"] = Json::array();
        doc["requests"].push_back(asked);
        std::string out = doc.dump(2);
        auto written = files::write_replace(file_, {out});
        // The answer is still given when the file cannot be written; the failure goes to the error
        // output only.
        if (!written) std::cerr << "quarvine: cannot update " << file_ << ": " << written.error() << std::endl;
        return answer;
    }

    std::filesystem::path file_;
    std::mutex mutex_;
};

// Appends one line of JSON for each request to open something, and launches nothing. "with" is
// null when no program was named.
class LoggingOpener final : public OpenerBackend {
public:
    explicit LoggingOpener(std::filesystem::path file) : file_(std::move(file)) {}
    Expected<void> open_url(const std::string& url, const std::optional<std::string>& with) override {
        return log({{"url", url}, {"with", with ? Json(*with) : Json(nullptr)}});
    }
    Expected<void> open_path(const std::string& path, const std::optional<std::string>& with) override {
        return log({{"path", path}, {"with", with ? Json(*with) : Json(nullptr)}});
    }

private:
    Expected<void> log(const Json& line) {
        std::lock_guard lock(mutex_);
        // Opened anew for each line, in append mode, so earlier lines stay. A file that cannot be
        // opened makes the request fail.
        std::ofstream out(file_, std::ios::app);
        out << line.dump() << '\n';
        if (!out) return make_error("cannot write " + file_.string());
        return {};
    }
    std::filesystem::path file_;
    std::mutex mutex_;
};

}  // namespace

std::shared_ptr<DialogBackend> make_scripted_dialogs(std::filesystem::path answers_file) {
    return std::make_shared<ScriptedDialogs>(std::move(answers_file));
}

std::shared_ptr<OpenerBackend> make_logging_opener(std::filesystem::path log_file) {
    return std::make_shared<LoggingOpener>(std::move(log_file));
}

}  // namespace quarvine::shell
