#include "share/commands.hpp"

#include <cstring>
#include <string_view>

#include "common/files.hpp"
#include "share/http.hpp"
#include "share/records.hpp"
#include "share/settings.hpp"
#include "share/state.hpp"

namespace quarvine::share {

namespace {

constexpr std::string_view kLoginPath = "/apis/public/login.php";
constexpr std::string_view kListPath = "/apis/public/getList.php";
constexpr std::string_view kDownloadPath = "/apis/public/downloadFile.php?rid=";

constexpr std::string_view kUnauthorised = "Non autoris\xC3\xA9. Veuillez vous connecter.";
constexpr std::string_view kNotFound = "Fichier introuvable.";

// Clears a buffer that holds the password when it goes out of scope.
class WipeOnExit {
public:
    explicit WipeOnExit(std::string& s) : s_(s) {}
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;
    ~WipeOnExit() {
        if (!s_.empty()) explicit_bzero(s_.data(), s_.size());
    }

private:
    std::string& s_;
};

// A copy of the settings: they stay the same for the whole call.
ShareSettings settings_of(const ShellHandles& handles) {
    if (handles.state)
        if (auto s = handles.state->get<ShareSettings>()) return *s;
    return ShareSettings::from_environment();
}

std::shared_ptr<GdtfStateMutex> session_of(const ShellHandles& handles) {
    return handles.state ? handles.state->get<GdtfStateMutex>() : nullptr;
}

constexpr std::string_view kNoSession = "Failed to build client: the share session is not set up";

// The log-in exchange shared by gdtf_login and test_gdtf_connection; the
// prefixes name the step that failed.
struct LoginTexts {
    std::string_view request_failed;
    std::string_view parse_failed;
};

Answer post_login(HttpClient& client, const std::string& user, const std::string& password, const LoginTexts& texts) {
    HttpRequest request;
    request.post = true;
    request.url = client.address(kLoginPath);
    request.json_body = login_body(user, password);
    WipeOnExit wipe_body(request.json_body);
    // The body carries the password: follow no redirect away from the service.
    request.redirects = Redirects::same_origin;
    auto out = client.send(request);

    switch (out.failure) {
        case Failure::none:
            break;
        case Failure::send:
        case Failure::redirect:
            return Answer::error(std::string(texts.request_failed) + out.error);
        case Failure::body:
            return Answer::error(std::string(texts.parse_failed) + out.error);
    }
    auto reply = read_login_response(out.body);
    if (!reply)
        return Answer::error(std::string(texts.parse_failed) + "error decoding response body: " + reply.error());
    return Answer::value(write_json(*reply));
}

Answer gdtf_login(const ShellHandles& handles, const std::string& user, const std::string& password) {
    auto session = session_of(handles);
    if (!session) return Answer::error(std::string(kNoSession));
    auto guard = session->lock();
    auto client = HttpClient::build(settings_of(handles), guard->cookie_jar);
    if (!client) return Answer::error("Failed to build client: " + client.error());
    return post_login(*client, user, password, {"Login request failed: ", "Failed to parse login response: "});
}

Answer test_gdtf_connection(const ShellHandles& handles, const std::string& email, const std::string& password) {
    // No lock and no cookie store: the session is neither read nor changed.
    auto client = HttpClient::build(settings_of(handles), nullptr);
    if (!client) return Answer::error("Request failed: " + client.error());
    return post_login(*client, email, password, {"Request failed: ", "Failed to parse response: "});
}

Answer gdtf_logout(const ShellHandles& handles) {
    auto session = session_of(handles);
    if (!session) return Answer::null();
    auto fresh = std::make_shared<CookieStore>();
    {
        auto guard = session->lock();
        std::swap(guard->cookie_jar, fresh);
    }
    return Answer::null();  // the old store goes with `fresh`, outside the lock
}

Answer gdtf_get_list(const ShellHandles& handles) {
    auto session = session_of(handles);
    if (!session) return Answer::error(std::string(kNoSession));
    auto guard = session->lock();
    auto client = HttpClient::build(settings_of(handles), guard->cookie_jar);
    if (!client) return Answer::error("Failed to build client: " + client.error());

    HttpRequest request;
    request.url = client->address(kListPath);
    request.read_body = [](const ReplyHead& head) { return head.status != 401; };
    auto out = client->send(request);
    switch (out.failure) {
        case Failure::none:
            break;
        case Failure::send:
        case Failure::redirect:
            return Answer::error("Get list request failed: " + out.error);
        case Failure::body:
            return Answer::error("Failed to parse list response: " + out.error);
    }
    if (out.head.status == 401) {
        GdtfListResponse refused;
        refused.error = std::string(kUnauthorised);
        return Answer::value(write_json(refused));
    }
    auto reply = read_list_response(out.body);
    out.body = std::string();  // the list's text is not kept past the reading
    if (!reply) return Answer::error("Failed to parse list response: " + reply.error());
    return Answer::value(write_json(*reply));
}

bool is_success(long status) { return status >= 200 && status < 300; }

Answer gdtf_download_file(const ShellHandles& handles, std::uint32_t rid, std::optional<std::string> output_path) {
    auto session = session_of(handles);
    if (!session) return Answer::error(std::string(kNoSession));
    auto guard = session->lock();
    auto client = HttpClient::build(settings_of(handles), guard->cookie_jar);
    if (!client) return Answer::error("Failed to build client: " + client.error());

    HttpRequest request;
    request.url = client->address(kDownloadPath) + std::to_string(rid);
    // Only a file or a JSON error reply is worth reading.
    request.read_body = [](const ReplyHead& head) {
        if (head.status == 404 || head.status == 401) return false;
        return is_json_content_type(head.content_type) || is_success(head.status);
    };
    auto out = client->send(request);
    if (out.failure == Failure::send || out.failure == Failure::redirect)
        return Answer::error("Download request failed: " + out.error);

    DownloadResult result;
    // 404 and 401 bodies are never read, so their outcome cannot be a body failure.
    if (out.head.status == 404) {
        result.error = std::string(kNotFound);
        return Answer::value(write_json(result));
    }
    if (out.head.status == 401) {
        result.error = std::string(kUnauthorised);
        return Answer::value(write_json(result));
    }
    if (is_json_content_type(out.head.content_type)) {
        if (out.failure == Failure::body) return Answer::error("Failed to parse error response: " + out.error);
        auto reply = read_error_response(out.body);
        if (!reply) return Answer::error("Failed to parse error response: " + reply.error());
        result.error = std::move(reply->error);
        return Answer::value(write_json(result));
    }
    if (out.failure == Failure::body) return Answer::error("Failed to download file: " + out.error);
    if (!is_success(out.head.status)) {
        // A server error page is no fixture file: write nothing.
        result.error =
            "The service answered with HTTP status " + std::to_string(out.head.status) + "; nothing was downloaded.";
        return Answer::value(write_json(result));
    }

    std::string target = output_path ? *output_path : "fixture_" + std::to_string(rid) + ".gdtf";
    // Through a temporary file and a rename: a failed write leaves no half file.
    auto written = files::write_replace(target, files::temp_beside(target), {out.body});
    if (!written) return Answer::error("Failed to write file: " + written.error());
    result.result = true;
    result.file_path = std::move(target);
    return Answer::value(write_json(result));
}

}  // namespace

void add_share_rows(CommandTable& t) {
    t.add({"gdtf_login", Runs::async, [](CommandContext& c) {
               QV_ARG(user, c.args.text("user"));
               QV_ARG(password, c.args.text("password"));
               WipeOnExit wipe(password);
               return gdtf_login(c.handles, user, password);
           }});
    t.add({"gdtf_logout", Runs::async, [](CommandContext& c) { return gdtf_logout(c.handles); }});
    t.add({"gdtf_get_list", Runs::async, [](CommandContext& c) { return gdtf_get_list(c.handles); }});
    t.add({"gdtf_download_file", Runs::async, [](CommandContext& c) {
               QV_ARG(rid, c.args.u32("rid"));
               QV_ARG(output_path, c.args.optional_text("outputPath"));
               return gdtf_download_file(c.handles, rid, std::move(output_path));
           }});
    t.add({"test_gdtf_connection", Runs::async, [](CommandContext& c) {
               QV_ARG(email, c.args.text("email"));
               QV_ARG(password, c.args.text("password"));
               WipeOnExit wipe(password);
               return test_gdtf_connection(c.handles, email, password);
           }});
}

}  // namespace quarvine::share
