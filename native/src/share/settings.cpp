/*
 * Decides which service address the client may use and whether a redirect stays on it. The address
 * is taken from the environment unchecked; check_base_url then splits it and applies the rules,
 * and same_origin later compares a target with the result. Both go through parse, so scheme, host
 * and port are normalised alike and plain string comparison is enough.
 */
#include "share/settings.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

namespace quarvine::share {

namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// libcurl allocates the returned text, so it is copied and then released with curl_free. A part
// the address lacks gives nullopt, as any other failure does.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool is_loopback(const std::string& host) {
    if (host == "localhost" || host == "[::1]") return true;
    // 127.0.0.0/8 in dotted form (the URL parser normalises other IPv4 spellings).
    if (host.rfind("127.", 0) != 0) return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

struct Parsed {
    std::string scheme, host, port;
    bool credentials = false;  // user name or password in the address
    bool query_or_fragment = false;
};

// Fills why only when it returns nullopt.
std::optional<Parsed> parse(std::string_view text, std::string* why) {
    Url url(curl_url());
    if (!url) {
        *why = "out of memory";
        return std::nullopt;
    }
    // libcurl needs a terminated string, which a string_view does not promise.
    std::string s(text);
    if (auto rc = curl_url_set(url.get(), CURLUPART_URL, s.c_str(), 0); rc != CURLUE_OK) {
        *why = curl_url_strerror(rc);
        return std::nullopt;
    }
    Parsed p;
    p.scheme = lower(url_part(url.get(), CURLUPART_SCHEME).value_or(""));
    p.host = lower(url_part(url.get(), CURLUPART_HOST).value_or(""));
    p.port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
    p.credentials = url_part(url.get(), CURLUPART_USER) || url_part(url.get(), CURLUPART_PASSWORD);
    p.query_or_fragment = url_part(url.get(), CURLUPART_QUERY) || url_part(url.get(), CURLUPART_FRAGMENT);
    return p;
}

}  // namespace

ShareSettings ShareSettings::from_environment() {
    ShareSettings s;
    // A variable set to the empty string counts as unset and keeps the default address.
    if (const char* v = std::getenv(kBaseUrlVariable); v != nullptr && *v != '\0') s.base_url = v;
    return s;
}

Expected<ServiceOrigin> check_base_url(std::string_view text) {
    std::string why;
    auto p = parse(text, &why);
    if (!p) return make_error("invalid share service address: " + why);
    if (p->credentials) return make_error("invalid share service address: it must not carry a user name or password");
    if (p->query_or_fragment) return make_error("invalid share service address: it must not carry a query or fragment");
    if (p->scheme != "https" && !(p->scheme == "http" && is_loopback(p->host)))
        return make_error(
            "invalid share service address: only https is allowed (plain http only on a loopback "
            "address)");
    ServiceOrigin o;
    o.base = std::string(text);
    while (!o.base.empty() && o.base.back() == '/') o.base.pop_back();
    o.scheme = p->scheme;
    o.host = p->host;
    o.port = p->port;
    return o;
}

bool same_origin(const ServiceOrigin& service, std::string_view target_url) {
    std::string why;
    auto p = parse(target_url, &why);
    // The path plays no part in the comparison. A target that cannot be parsed or that carries
    // credentials is refused, even on the right host.
    return p && !p->credentials && p->scheme == service.scheme && p->host == service.host && p->port == service.port;
}

}  // namespace quarvine::share
