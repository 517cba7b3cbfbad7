#include "shell/csp.hpp"

#include <glib.h>

#include <string_view>
#include <vector>

namespace quarvine::shell {

namespace {

// "'sha256-<base64>'" of a script's text, as the policy names it.
std::string script_hash(std::string_view text) {
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(sum, digest, &length);
    g_checksum_free(sum);
    gchar* encoded = g_base64_encode(digest, length);
    std::string out = std::string("'sha256-") + encoded + "'";
    g_free(encoded);
    return out;
}

// The texts of the page's inline scripts (a <script> without src). The pages
// are our own build's, so a plain scan for the tags is enough.
std::vector<std::string_view> inline_scripts(std::string_view html) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while ((at = html.find("<script", at)) != std::string_view::npos) {
        const auto tag_end = html.find('>', at);
        if (tag_end == std::string_view::npos) break;
        const std::string_view tag = html.substr(at, tag_end - at);
        const auto close = html.find("</script>", tag_end);
        if (close == std::string_view::npos) break;
        if (tag.find(" src=") == std::string_view::npos) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        at = close + 9;
    }
    return out;
}

}  // namespace

std::string page_security_policy(std::span<const std::uint8_t> html) {
    // WebAssembly may be compiled (the mesh simplifier is one), JavaScript never from text.
    std::string script_src = "script-src 'self' 'wasm-unsafe-eval'";
    for (auto text : inline_scripts({reinterpret_cast<const char*>(html.data()), html.size()}))
        script_src += " " + script_hash(text);
    return "default-src 'self'; " + script_src +
           "; style-src 'self' 'unsafe-inline'; img-src 'self' asset: data: blob:; font-src 'self' data:; "
           "connect-src 'self' asset: http: https:; media-src 'self' asset: blob:; worker-src 'self' blob:; object-src "
           "'none'; "
           "frame-src 'none'; base-uri 'self'; form-action 'none'; frame-ancestors 'none'";
}

}  // namespace quarvine::shell
