#include "share/commands.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.hpp"
#include "common/wipe.hpp"
#include "json/json.hpp"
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

// Every form in which a text can reach us back: as sent, JSON-escaped (the
// request body), and quoted again by a service that echoes the body and by
// the JSON reader's mismatch texts, which quote the value they met.
std::vector<std::string> secret_forms(std::string_view secret) {
    std::vector<std::string> forms{std::string(secret)};
    for (std::size_t level = 0, from = 0; level < 3; ++level) {
        const std::size_t to = forms.size();
        for (std::size_t i = from; i < to; ++i) {
            std::string quoted = json::quote(forms[i]);
            std::string debug = json::debug_quote(forms[i]);
            for (auto* f : {&quoted, &debug}) {
                f->erase(0, 1);  // the quotes around
                f->pop_back();
                if (std::find(forms.begin(), forms.end(), *f) == forms.end()) forms.push_back(std::move(*f));
            }
        }
        from = to;
    }
    // Longest first, so that no shorter form cuts a longer one in half.
    std::sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return forms;
}

// One character of a text as a reader would take it, and the bytes it came from.
struct Unit {
    char32_t code;
    std::size_t begin, end;
};

int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// Bytes, with percent escapes ("%22") taken as the byte they name.
std::vector<Unit> percent_decoded(std::string_view text) {
    std::vector<Unit> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(static_cast<unsigned char>(text[i + 1]));
            const int lo = hex_value(static_cast<unsigned char>(text[i + 2]));
            if (hi >= 0 && lo >= 0) {
                out.push_back({static_cast<char32_t>(hi * 16 + lo), i, i + 3});
                i += 3;
                continue;
            }
        }
        out.push_back({static_cast<unsigned char>(text[i]), i, i + 1});
        ++i;
    }
    return out;
}

// Bytes read as UTF-8; a byte that starts no valid sequence stays a unit of
// its own, outside the range of characters, so it only ever matches itself.
std::vector<Unit> utf8_decoded(const std::vector<Unit>& bytes) {
    std::vector<Unit> out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const char32_t b = bytes[i].code;
        const std::size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        char32_t code = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        bool valid = length > 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const char32_t c = bytes[i + k].code;
            valid = (c & 0xC0) == 0x80;
            code = (code << 6) | (c & 0x3F);
        }
        if (!valid) {
            out.push_back({0x110000 + b, bytes[i].begin, bytes[i].end});
            ++i;
            continue;
        }
        out.push_back({code, bytes[i].begin, bytes[i + length - 1].end});
        i += length;
    }
    return out;
}

// HTML character references: "&quot;", "&#34;", "&#x22;" and the other four
// named ones XML has.
std::vector<Unit> entities_decoded(const std::vector<Unit>& in) {
    static const std::pair<std::u32string_view, char32_t> kNamed[] = {
        {U"quot", '"'}, {U"amp", '&'}, {U"lt", '<'}, {U"gt", '>'}, {U"apos", '\''}};
    std::vector<Unit> out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i].code == '&') {
            std::size_t end = i + 1;
            while (end < in.size() && end - i <= 10 && in[end].code != ';') ++end;
            if (end < in.size() && in[end].code == ';' && end > i + 1) {
                std::u32string name;
                for (std::size_t k = i + 1; k < end; ++k) name += in[k].code;
                std::optional<char32_t> code;
                if (name[0] == '#') {
                    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
                    char32_t value = 0;
                    bool ok = name.size() > (hex ? 2u : 1u);
                    for (std::size_t k = hex ? 2 : 1; ok && k < name.size(); ++k) {
                        const int digit =
                            hex ? hex_value(name[k]) : (name[k] >= '0' && name[k] <= '9' ? int(name[k] - '0') : -1);
                        ok = digit >= 0 && value < 0x110000;
                        value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
                    }
                    if (ok && value < 0x110000) code = value;
                } else {
                    for (const auto& [n, c] : kNamed)
                        if (name == n) code = c;
                }
                if (code) {
                    out.push_back({*code, in[i].begin, in[end].end});
                    i = end;
                    continue;
                }
            }
        }
        out.push_back(in[i]);
    }
    return out;
}

// Backslash escapes, however many levels deep: every backslash is dropped,
// and "\\u0041" (any number of backslashes) or "\\n" stand for the
// character they name. The secret goes through the same reading, so what
// this merges (a literal backslash, an escaped one) it merges on both sides.
std::vector<Unit> escapes_decoded(const std::vector<Unit>& in) {
    std::vector<Unit> out;
    out.reserve(in.size());
    auto hex4 = [&](std::size_t at) -> std::optional<char32_t> {
        if (at + 4 > in.size()) return std::nullopt;
        char32_t value = 0;
        for (std::size_t k = at; k < at + 4; ++k) {
            const int digit = hex_value(in[k].code);
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<char32_t>(digit);
        }
        return value;
    };
    for (std::size_t i = 0; i < in.size();) {
        if (in[i].code != '\\') {
            out.push_back(in[i++]);
            continue;
        }
        const std::size_t start = in[i].begin;
        while (i < in.size() && in[i].code == '\\') ++i;
        if (i == in.size()) break;
        const char32_t c = in[i].code;
        if (c == 'u' || c == 'U') {
            if (auto value = hex4(i + 1)) {
                // An escaped backslash is dropped like a written one.
                if (*value != '\\') out.push_back({*value, start, in[i + 4].end});
                i += 5;
                continue;
            }
        }
        // A service that changed the letter case changed the escapes' letters too.
        const char32_t l = c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
        const char32_t control = l == 'n'   ? '\n'
                                 : l == 't' ? '\t'
                                 : l == 'r' ? '\r'
                                 : l == 'b' ? '\b'
                                 : l == 'f' ? '\f'
                                            : 0;
        out.push_back({control ? control : c, start, in[i].end});
        ++i;
    }
    // Surrogate pairs ("\ud83d\ude00") become the one character they are.
    std::vector<Unit> joined;
    joined.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char32_t c = out[i].code;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < out.size() && out[i + 1].code >= 0xDC00 && out[i + 1].code < 0xE000) {
            joined.push_back(
                {0x10000 + ((c - 0xD800) << 10) + (out[i + 1].code - 0xDC00), out[i].begin, out[i + 1].end});
            ++i;
        } else {
            joined.push_back(out[i]);
        }
    }
    return joined;
}

// Letter case folded as the C library's UTF-8 table has it (every script,
// not only ASCII); without that table, ASCII only.
char32_t folded(char32_t c) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (c >= 0x110000) return c;
    if (utf8) return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8));
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// The characters of `text` as a service may have turned them: percent-,
// entity- and backslash-escaped, in any letter case.
std::vector<Unit> read_units(std::string_view text) {
    auto units = escapes_decoded(entities_decoded(utf8_decoded(percent_decoded(text))));
    for (auto& u : units) u.code = folded(u.code);
    return units;
}

}  // namespace

std::string mask_secret(std::string text, std::string_view secret) {
    if (secret.empty()) return text;
    for (const auto& form : secret_forms(secret)) {
        for (auto at = text.find(form); at != std::string::npos; at = text.find(form, at + kMasked.size()))
            text.replace(at, form.size(), kMasked);
    }
    // What remains in another case or another escaping: found on the texts as
    // read, and masked over the bytes it was read from.
    std::u32string wanted;
    for (const auto& u : read_units(secret)) wanted += u.code;
    if (wanted.empty()) return text;
    const auto units = read_units(text);
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::size_t i = 0; i + wanted.size() <= units.size();) {
        std::size_t k = 0;
        while (k < wanted.size() && units[i + k].code == wanted[k]) ++k;
        if (k < wanted.size()) {
            ++i;
            continue;
        }
        std::size_t end = units[i + k - 1].end;
        // Backslashes the secret ended with belong to it.
        while (end < text.size() && text[end] == '\\') ++end;
        spans.emplace_back(units[i].begin, end);
        i += k;
    }
    for (auto it = spans.rbegin(); it != spans.rend(); ++it) text.replace(it->first, it->second - it->first, kMasked);
    return text;
}

namespace {

// The log-in exchange shared by gdtf_login and test_gdtf_connection; the
// prefixes name the step that failed.
struct LoginTexts {
    std::string_view request_failed;
    std::string_view parse_failed;
};

// A service that echoes the request puts the password into its reply, and
// from there into our answer or rejection: no text that leaves here holds it.
Answer post_login(HttpClient& client, const ShareSettings& settings, const std::string& user,
                  const std::string& password, const LoginTexts& texts) {
    HttpRequest request;
    request.post = true;
    request.url = client.address(kLoginPath);
    request.json_body = login_body(user, password);
    WipeOnExit wipe_body(request.json_body);
    // The body carries the password: follow no redirect away from the service.
    request.redirects = Redirects::same_origin;
    request.body = [limit = settings.max_reply](const ReplyHead&) { return BodyPlan{BodyPlan::Mode::keep, limit}; };
    auto out = client.send(request);
    WipeOnExit wipe_reply(out.body);
    auto reject = [&](std::string text) { return Answer::error(mask_secret(std::move(text), password)); };

    switch (out.failure) {
        case Failure::none:
            break;
        case Failure::send:
        case Failure::redirect:
            return reject(std::string(texts.request_failed) + out.error);
        case Failure::body:
        case Failure::sink:
            return reject(std::string(texts.parse_failed) + out.error);
    }
    auto reply = read_login_response(out.body);
    if (!reply) return reject(std::string(texts.parse_failed) + "error decoding response body: " + reply.error());
    if (reply->notice) reply->notice = mask_secret(std::move(*reply->notice), password);
    if (reply->error) reply->error = mask_secret(std::move(*reply->error), password);
    return Answer::value(write_json(*reply));
}

Answer gdtf_login(const ShellHandles& handles, const std::string& user, const std::string& password) {
    auto session = session_of(handles);
    if (!session) return Answer::error(std::string(kNoSession));
    auto guard = session->lock();
    const ShareSettings settings = settings_of(handles);
    auto client = HttpClient::build(settings, guard->cookie_jar);
    if (!client) return Answer::error("Failed to build client: " + client.error());
    return post_login(*client, settings, user, password,
                      {"Login request failed: ", "Failed to parse login response: "});
}

Answer test_gdtf_connection(const ShellHandles& handles, const std::string& email, const std::string& password) {
    // No lock and no cookie store: the session is neither read nor changed.
    const ShareSettings settings = settings_of(handles);
    auto client = HttpClient::build(settings, nullptr);
    if (!client) return Answer::error("Request failed: " + client.error());
    return post_login(*client, settings, email, password, {"Request failed: ", "Failed to parse response: "});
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
    const ShareSettings settings = settings_of(handles);
    auto client = HttpClient::build(settings, guard->cookie_jar);
    if (!client) return Answer::error("Failed to build client: " + client.error());

    HttpRequest request;
    request.url = client->address(kListPath);
    request.body = [limit = settings.max_list](const ReplyHead& head) {
        return BodyPlan{head.status == 401 ? BodyPlan::Mode::skip : BodyPlan::Mode::keep, limit};
    };
    auto out = client->send(request);
    switch (out.failure) {
        case Failure::none:
            break;
        case Failure::send:
        case Failure::redirect:
            return Answer::error("Get list request failed: " + out.error);
        case Failure::body:
        case Failure::sink:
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

// A GDTF file is a ZIP archive, so its first bytes are a local file header
// (or, for an archive without entries, the end record). A login page that a
// lapsed session gets instead is no fixture file.
bool starts_as_zip(std::string_view lead) {
    return lead.size() >= 4 && lead[0] == 'P' && lead[1] == 'K' &&
           ((lead[2] == '\x03' && lead[3] == '\x04') || (lead[2] == '\x05' && lead[3] == '\x06'));
}

constexpr std::string_view kNotZip = "The service's reply is no GDTF file (not a ZIP archive); nothing was downloaded.";

// Where a downloaded file goes while it arrives: nowhere until its first
// bytes show a ZIP archive, then a temporary file beside the target.
class DownloadSink {
public:
    explicit DownloadSink(std::string target) : target_(std::move(target)) {}

    Expected<void> take(std::string_view piece) {
        if (!temp_) {
            lead_.append(piece);
            if (lead_.size() < 4) return {};
            if (!starts_as_zip(lead_)) {
                not_zip_ = true;
                return make_error(std::string(kNotZip));
            }
            auto made = files::TempFile::create_beside(target_);
            if (!made) return fail(made.error());
            temp_.emplace(std::move(*made));
            piece = lead_;
        }
        if (auto w = temp_->write(piece.data(), piece.size()); !w) return fail(w.error());
        lead_.clear();
        return {};
    }

    // After the whole body: short of four bytes is no archive either.
    bool not_zip() const { return not_zip_ || !temp_; }
    const std::optional<std::string>& write_error() const { return write_error_; }
    Expected<void> commit() { return temp_->commit(); }

private:
    Error fail(std::string text) {
        write_error_ = text;
        return make_error(std::move(text));
    }
    std::string target_;
    std::string lead_;
    std::optional<files::TempFile> temp_;  // removed unless committed
    bool not_zip_ = false;
    std::optional<std::string> write_error_;
};

std::string default_download_name(std::uint32_t rid) { return "fixture_" + std::to_string(rid) + ".gdtf"; }

Answer gdtf_download_file(const ShellHandles& handles, std::uint32_t rid, std::optional<std::string> output_path) {
    auto session = session_of(handles);
    if (!session) return Answer::error(std::string(kNoSession));
    auto guard = session->lock();
    const ShareSettings settings = settings_of(handles);
    auto client = HttpClient::build(settings, guard->cookie_jar);
    if (!client) return Answer::error("Failed to build client: " + client.error());

    std::string target = output_path ? *output_path : default_download_name(rid);
    DownloadSink file(target);
    HttpRequest request;
    request.url = client->address(kDownloadPath) + std::to_string(rid);
    // Only a file or a JSON error reply is worth reading; the file goes
    // straight to disk.
    request.body = [&settings](const ReplyHead& head) {
        if (head.status == 404 || head.status == 401) return BodyPlan{BodyPlan::Mode::skip, 0};
        if (is_json_content_type(head.content_type)) return BodyPlan{BodyPlan::Mode::keep, settings.max_reply};
        if (is_success(head.status)) return BodyPlan{BodyPlan::Mode::stream, settings.max_download};
        return BodyPlan{BodyPlan::Mode::skip, 0};
    };
    request.on_piece = [&file](std::string_view piece) { return file.take(piece); };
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
    if (file.write_error()) return Answer::error("Failed to write file: " + *file.write_error());
    if (file.not_zip()) {
        result.error = std::string(kNotZip);
        return Answer::value(write_json(result));
    }
    // Renamed into place once complete: a failed download leaves no half file.
    if (auto written = file.commit(); !written) return Answer::error("Failed to write file: " + written.error());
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
               QV_ARG(output_path, c.args.optional_path("outputPath"));
               // Checked before anything is asked of the service. Without a
               // path the file would land in the process's working folder,
               // which is no place of the page's: refused as well.
               const std::string target = output_path.value_or(default_download_name(rid));
               if (auto a = admit_path(c.handles, target); !a)
                   return Answer::error("Failed to write file: " + a.error());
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
