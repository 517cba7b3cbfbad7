// One HTTP exchange with the share service over libcurl: a fresh connection per
// call, the session's cookies, time-outs, and redirects followed by hand so
// that each hop can be checked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "share/settings.hpp"
#include "share/state.hpp"

namespace quarvine::share {

// libcurl's global set-up, done once before the first handle.
void ensure_curl_initialised();

struct ReplyHead {
    long status = 0;
    // The first Content-Type value as it came, without surrounding blanks.
    std::optional<std::string> content_type;
};

enum class Redirects {
    follow,       // up to 10 hops, http and https
    same_origin,  // only to the service's own scheme, host and port (the log-in carries the password)
};

// What happens to a reply's body, decided once its head is in. A body is
// never taken beyond `limit` bytes: a reply that never ends (or says it is
// longer) fails as a body error, "reply larger than the limit of N bytes".
struct BodyPlan {
    enum class Mode {
        skip,    // not read; the transfer ends after the head
        keep,    // held in HttpOutcome::body
        stream,  // handed to HttpRequest::on_piece as it arrives, not kept
    } mode = Mode::keep;
    std::uint64_t limit = 1u << 20;
};

struct HttpRequest {
    bool post = false;
    std::string url;
    std::string json_body;  // the body of a POST, sent as application/json
    Redirects redirects = Redirects::follow;
    // The plan for the final reply's body. Empty: keep it, up to 1 MiB.
    std::function<BodyPlan(const ReplyHead&)> body;
    // Takes each piece of a streamed body; an error ends the transfer as a
    // Failure::sink with its text.
    std::function<Expected<void>(std::string_view)> on_piece;
};

enum class Failure {
    none,
    send,      // no reply: name resolution, connection, TLS, time-out before the head
    redirect,  // a hop refused or too many of them
    body,      // the head arrived, the body did not (or was larger than its limit)
    sink,      // on_piece refused a piece; `error` is its text
};

struct HttpOutcome {
    Failure failure = Failure::none;
    std::string error;  // the client's text when failure != none: "{what} for url ({url}): {cause}"
    ReplyHead head;
    bool body_read = false;  // kept or streamed whole
    std::string body;        // a kept body
};

// The cause in a body error's text for a reply past its limit.
std::string reply_too_large(std::uint64_t limit);

class HttpClient {
public:
    // A client over `cookies` (nullptr: a client without a cookie store).
    // Fails with "builder error: ..." when the settings are unusable.
    static Expected<HttpClient> build(const ShareSettings& settings, std::shared_ptr<CookieStore> cookies);

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // The service's base address followed by `path`.
    std::string address(std::string_view path) const;

    HttpOutcome send(const HttpRequest& request);

private:
    struct Impl;
    explicit HttpClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Whether a reply's content type marks a JSON error reply: present, only tab
// and visible ASCII, and containing "application/json" in that case.
bool is_json_content_type(const std::optional<std::string>& content_type);

}  // namespace quarvine::share
