/*
 * Sends a request through libcurl as a chain of single transfers, one for each redirect hop, and
 * folds the last into an HttpOutcome. Each transfer fills its own Hop through the callbacks: the
 * head callback gathers status and headers, picks out redirects and asks the request for a body
 * plan, then the body callback applies that plan. A callback ends a transfer by returning a value
 * libcurl does not expect, after setting a flag in the Hop that says why. Once the transfer is
 * over, send() reads those flags to tell a wanted stop from a failure, and either loops with the
 * new address or returns. The easy handle lives on between calls, so the options that vary are set
 * again for every hop.
 */
#include "share/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace quarvine::share {

namespace {

constexpr int kMaxRedirects = 10;

// The deleters let unique_ptr free libcurl's objects on every return path, each with the function
// libcurl pairs with it.
struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The sizes are compared first because this form of std::equal reads as many characters from `b`
// as `a` has.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// The result is a view into the argument, so it must not outlive the text it was cut from.
std::string_view trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Other 3xx statuses, such as 300 and 304, count as final replies and go back to the caller even
// when they carry a Location.
bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one request-reply round trip gathered.
struct Hop {
    const HttpRequest* request = nullptr;
    // The head being read (a reply may send informational heads first).
    long status = 0;
    // The three header values are optional so that an absent header differs from an empty one; the
    // first value in a head wins.
    std::optional<std::string> content_type;
    std::optional<std::string> location;
    // Set for the final head only. After a failure, send() uses it to choose between Failure::body
    // and Failure::send.
    bool head_complete = false;
    bool redirect = false;  // a redirect status with a Location: its body is not read
    bool stopped = false;   // we ended the transfer on purpose after the head
    bool read_body = false;
    BodyPlan plan;
    // Bytes accepted so far, never above plan.limit; on_body's subtraction relies on that.
    std::uint64_t body_bytes = 0;
    bool too_large = false;
    std::optional<std::string> sink_error;
    std::optional<std::uint64_t> content_length;
    std::string body;
    // Stall watch: when the byte counts last moved.
    std::chrono::milliseconds stall_limit{0};
    // The clock starts when the Hop is made, so time spent resolving and connecting without moving
    // a byte counts as a stall too.
    std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
    curl_off_t last_down = 0, last_up = 0;
    bool stalled = false;
};

// libcurl also calls this while nothing moves, which is what lets a silent connection be noticed.
// Movement in either direction restarts the clock, so a slow upload is not a stall.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto& hop = *static_cast<Hop*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (down != hop.last_down || up != hop.last_up) {
        hop.last_down = down;
        hop.last_up = up;
        hop.last_progress = now;
        return 0;
    }
    if (now - hop.last_progress >= hop.stall_limit) {
        hop.stalled = true;
        return 1;  // ends the transfer
    }
    return 0;
}

// Whole seconds are shown as such: 30000 ms gives "30 s", while 1500 ms stays "1500 ms".
std::string stall_text(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    return "operation timed out: no data received for " +
           (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
}

// libcurl hands over one header line per call. Returning n goes on; returning 0 makes the transfer
// end with CURLE_WRITE_ERROR, which send() interprets through the flags set here.
std::size_t read_header(Hop& hop, char* data, std::size_t size, std::size_t count) {
    const std::size_t n = size * count;
    if (hop.head_complete) return n;  // trailers
    std::string_view line(data, n);
    // A status line opens a new head, so whatever an earlier informational head left behind is
    // dropped and cannot mix with the final reply's headers.
    if (line.rfind("HTTP/", 0) == 0) {
        hop.status = 0;
        hop.content_type.reset();
        hop.location.reset();
        hop.content_length.reset();
        // In "HTTP/1.1 200 OK" the first space is at index 8, so the three characters from index 9
        // give 200. Without a space the status stays 0.
        auto sp = line.find(' ');
        if (sp != std::string_view::npos)
            hop.status = std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
        return n;
    }
    // The line still has its line ending, so the blank line that closes a head trims to nothing.
    if (trim(line).empty()) {
        if (hop.status >= 100 && hop.status < 200) return n;  // an informational head; the real one follows
        // A redirect status without a Location has nowhere to go and is treated below as a final
        // reply.
        if (is_redirect_status(hop.status) && hop.location) {
            hop.redirect = true;
            hop.stopped = true;
            return 0;  // ends the transfer without reading the redirect's body
        }
        // Set before the plan is asked for, so an exception thrown by the request's callback is
        // reported as a body failure, not as a missing reply.
        hop.head_complete = true;
        ReplyHead head{hop.status, hop.content_type};
        // Without a callback the default plan stands: keep the body, within the default limit.
        if (hop.request->body) hop.plan = hop.request->body(head);
        hop.read_body = hop.plan.mode != BodyPlan::Mode::skip;
        if (!hop.read_body) {
            hop.stopped = true;
            return 0;
        }
        // A reply that announces more than it may send is not read at all.
        if (hop.content_length && *hop.content_length > hop.plan.limit) {
            hop.too_large = true;
            return 0;
        }
        return n;
    }
    auto colon = line.find(':');
    // A line without a colon is no header field and is passed over without ending the transfer.
    if (colon == std::string_view::npos) return n;
    auto name = line.substr(0, colon);
    auto value = std::string(trim(line.substr(colon + 1)));
    if (iequals(name, "content-type") && !hop.content_type) {
        hop.content_type = std::move(value);
    } else if (iequals(name, "content-length") && !hop.content_length && !value.empty() &&
               value.find_first_not_of("0123456789") == std::string::npos) {
        // Any 19-digit number fits in 64 bits, but a 20-digit one may not and would make stoull
        // throw. Longer values therefore become the maximum, which exceeds every smaller limit.
        hop.content_length = value.size() > 19 ? UINT64_MAX : std::stoull(value);
    } else if (iequals(name, "location") && !hop.location)
        hop.location = std::move(value);
    return n;
}

// libcurl's callbacks: no exception may cross into C; a failure ends the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    try {
        return read_header(*static_cast<Hop*>(user), data, size, count);
    } catch (...) {
        return 0;
    }
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    const std::size_t n = size * count;
    if (!hop.read_body) return 0;
    // Compares with the room left instead of adding, so the sum cannot overflow. With a limit of
    // 10 and 8 bytes taken, a piece of 3 exceeds the remaining 2 and is refused whole.
    if (n > hop.plan.limit - hop.body_bytes) {
        hop.too_large = true;
        return 0;
    }
    hop.body_bytes += n;
    try {
        if (hop.plan.mode == BodyPlan::Mode::stream) {
            // A stream plan without on_piece fails at the first piece; a reply with an empty body
            // never gets here.
            auto taken = hop.request->on_piece ? hop.request->on_piece(std::string_view(data, n))
                                               : Expected<void>(make_error("no receiver for the reply"));
            if (!taken) {
                // Kept apart from libcurl's error so that send() can return the receiver's own
                // text unchanged.
                hop.sink_error = taken.error();
                return 0;
            }
        } else {
            hop.body.append(data, n);
        }
    } catch (...) {
        return 0;
    }
    return n;
}

// Resolves a Location value against the address that sent it.
std::optional<std::string> resolve(const std::string& from, const std::string& location, std::string* why) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u) {
        *why = "out of memory";
        return std::nullopt;
    }
    // The sending address goes in first; setting a relative one over it makes libcurl resolve it.
    // From path "/a/b", a Location of "c" leads to "/a/c", while an absolute Location replaces the
    // whole address.
    CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, from.c_str(), 0);
    if (rc == CURLUE_OK) rc = curl_url_set(u.get(), CURLUPART_URL, location.c_str(), 0);
    if (rc != CURLUE_OK) {
        *why = std::string("invalid redirect address: ") + curl_url_strerror(rc);
        return std::nullopt;
    }
    char* out = nullptr;
    if (curl_url_get(u.get(), CURLUPART_URL, &out, 0) != CURLUE_OK || out == nullptr) {
        *why = "invalid redirect address";
        return std::nullopt;
    }
    std::string s(out);
    // libcurl allocated this text, so it has to be released with curl_free.
    curl_free(out);
    return s;
}

// Lower-cased so callers can compare directly. An address without "://" gives an empty scheme,
// which send() refuses.
std::string scheme_of(const std::string& url) {
    auto p = url.find("://");
    std::string s = p == std::string::npos ? std::string() : url.substr(0, p);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// send() passes the address of the hop that failed, which after a redirect is not the one the
// caller asked for.
std::string failure_text(std::string_view what, const std::string& url, std::string_view cause) {
    std::string out(what);
    out += " for url (";
    out += url;
    out += ")";
    if (!cause.empty()) {
        out += ": ";
        out += cause;
    }
    return out;
}

}  // namespace

std::string reply_too_large(std::uint64_t limit) {
    return "reply larger than the limit of " + std::to_string(limit) + " bytes";
}

void ensure_curl_initialised() {
    static std::once_flag once;
    // call_once makes concurrent first callers wait until the set-up has finished, so none creates
    // a handle too early.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A parameter does no harm: "application/json; charset=utf-8" passes, while "Application/JSON" and
// "application/problem+json" do not.
bool is_json_content_type(const std::optional<std::string>& content_type) {
    if (!content_type || content_type->empty()) return false;
    for (unsigned char c : *content_type)
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    return content_type->find("application/json") != std::string::npos;
}

struct HttpClient::Impl {
    ShareSettings settings;
    ServiceOrigin origin;
    // Declared before `easy` on purpose: members are destroyed in reverse order, so the easy
    // handle is cleaned up while the share it uses is still held.
    std::shared_ptr<CookieStore> cookies;
    std::unique_ptr<CURL, EasyDeleter> easy;
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, because unique_ptr must be able to delete it. A
// moved-from client has no Impl, so only assign to it or destroy it.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Expected<HttpClient> HttpClient::build(const ShareSettings& settings, std::shared_ptr<CookieStore> cookies) {
    ensure_curl_initialised();
    // The address is checked before any handle is made; the origin it yields serves both address()
    // and the same-origin test on redirects.
    auto origin = check_base_url(settings.base_url);
    if (!origin) return make_error("builder error: " + origin.error());
    auto impl = std::make_unique<Impl>();
    impl->settings = settings;
    impl->origin = std::move(*origin);
    impl->cookies = std::move(cookies);
    impl->easy.reset(curl_easy_init());
    if (!impl->easy) return make_error("builder error: the HTTP client could not be created");
    if (impl->cookies) {
        // Set once per handle: curl_easy_reset would leak the cookie-file
        // list, and every COOKIEFILE appends to it. "" loads nothing; it only
        // turns the cookie engine on over the shared store.
        curl_easy_setopt(impl->easy.get(), CURLOPT_SHARE, static_cast<CURLSH*>(impl->cookies->handle()));
        curl_easy_setopt(impl->easy.get(), CURLOPT_COOKIEFILE, "");
    }
    return HttpClient(std::move(impl));
}

// Joined as they stand: no slash is added or removed between base and path.
std::string HttpClient::address(std::string_view path) const { return impl_->origin.base + std::string(path); }

// Calls on one client must not overlap, since they share a single easy handle. `url` and `post`
// are the only request details that change from hop to hop.
HttpOutcome HttpClient::send(const HttpRequest& request) {
    HttpOutcome out;
    CURL* h = impl_->easy.get();
    const auto& s = impl_->settings;
    std::string url = request.url;
    bool post = request.post;

    for (int redirects = 0;; ++redirects) {
        Hop hop;
        hop.request = &request;
        // Zeroed so that an empty buffer afterwards means libcurl left no detail, and the general
        // text for the code is used instead.
        std::array<char, CURL_ERROR_SIZE> errbuf{};
        std::unique_ptr<curl_slist, ListDeleter> headers;

        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf.data());
        // A proxy's CONNECT reply must not be taken for the service's head.
        curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connect_timeout.count()));
        // libcurl applies this to one transfer, so each redirect hop starts with the full time
        // again.
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(s.total_timeout.count()));
        hop.stall_limit = s.stall_timeout;
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
        if (post) {
            headers.reset(curl_slist_append(nullptr, "Content-Type: application/json"));
            // An "Expect:" line without a value stops libcurl from announcing a large body and
            // waiting for a 100 reply. If the append fails, the request goes out without that
            // line.
            if (headers)
                if (curl_slist* more = curl_slist_append(headers.get(), "Expect:")) {
                    // Appending returns the same list head, so resetting without releasing first
                    // would free the list just extended.
                    headers.release();
                    headers.reset(more);
                }
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            // libcurl keeps only the pointer, so the request must outlive the transfer. The
            // explicit size below lets the body contain zero bytes.
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.json_body.data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.json_body.size()));
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        } else {
            // The handle remembers its last method, so GET has to be chosen explicitly after a
            // POST.
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }

        const CURLcode rc = curl_easy_perform(h);
        // The handle keeps pointers into this hop; the next hop sets them anew.
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
        // The GET branch sets no header list, so after a POST redirected to GET the handle would
        // otherwise still point at the freed one.
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);

        // Tested before rc, because a refused piece also shows up as CURLE_WRITE_ERROR and would
        // pass for a body error.
        if (hop.sink_error) {
            out.head = ReplyHead{hop.status, hop.content_type};
            out.failure = Failure::sink;
            out.error = *hop.sink_error;
            return out;
        }
        // A write error is the expected result when read_header stopped on purpose. The too_large
        // case leaves `stopped` unset and so fails here.
        if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && hop.stopped)) {
            std::string cause = hop.too_large       ? reply_too_large(hop.plan.limit)
                                : hop.stalled       ? stall_text(s.stall_timeout)
                                : errbuf[0] != '\0' ? std::string(errbuf.data())
                                                    : curl_easy_strerror(rc);
            while (!cause.empty() && (cause.back() == '\n' || cause.back() == '\r')) cause.pop_back();
            if (hop.head_complete) {
                out.head = ReplyHead{hop.status, hop.content_type};
                out.failure = Failure::body;
                out.error = failure_text("request or response body error", url, cause);
            } else {
                out.failure = Failure::send;
                out.error = failure_text("error sending request", url, cause);
            }
            return out;
        }

        if (hop.redirect) {
            std::string why;
            auto target = resolve(url, *hop.location, &why);
            if (!target) {
                out.failure = Failure::redirect;
                out.error = failure_text("error following redirect", url, why);
                return out;
            }
            // The tenth redirect has redirects == 9, and 10 > 10 is false, so it is followed; the
            // eleventh gives 11 and is refused.
            if (redirects + 1 > kMaxRedirects) {
                out.failure = Failure::redirect;
                out.error = failure_text("error following redirect", url, "too many redirects");
                return out;
            }
            // Refusing here reports a redirect failure; left to the handle's protocol list, it
            // would surface on the next hop as a send failure.
            const auto scheme = scheme_of(*target);
            if (scheme != "http" && scheme != "https") {
                out.failure = Failure::redirect;
                out.error = failure_text("error following redirect", url, "unsupported redirect scheme");
                return out;
            }
            // Compared with the configured service origin, not with the previous hop.
            if (request.redirects == Redirects::same_origin && !same_origin(impl_->origin, *target)) {
                out.failure = Failure::redirect;
                out.error = failure_text("error following redirect", url,
                                         "refused a redirect away from the service's own address");
                return out;
            }
            // 301, 302 and 303 turn a POST into a GET without body; 307 and 308 repeat it.
            if (hop.status == 301 || hop.status == 302 || hop.status == 303) post = false;
            // `post` is never set back, so a 302 followed by a 307 repeats the GET, not the
            // original POST.
            url = std::move(*target);
            continue;
        }

        out.head = ReplyHead{hop.status, hop.content_type};
        // False when the plan skipped the body, which tells that case apart from a body that was
        // read and found empty.
        out.body_read = hop.read_body;
        out.body = std::move(hop.body);
        return out;
    }
}

}  // namespace quarvine::share
