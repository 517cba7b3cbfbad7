// Writers of the share records: compact JSON straight into a string (a list
// holds about 17,000 revisions; no DOM in between).
#include <charconv>

#include "share/records.hpp"

namespace quarvine::share {

namespace {

// Appends to one growing string and checks no structure: callers must balance the braces and
// brackets and write a key before each member's value. Each public function below makes its own
// Writer and moves the text out at the end.
class Writer {
public:
    std::string out;

    void raw(std::string_view s) { out.append(s); }

    // Writes a quoted JSON string, copying unescaped stretches in one go. Bytes from 0x80 up pass
    // through as they are, so the output is valid UTF-8 only if the input is.
    void string(std::string_view s) {
        static constexpr char hex[] = "0123456789abcdef";
        out.push_back('"');
        std::size_t run = 0;  // start of the bytes not yet copied
        for (std::size_t i = 0; i < s.size(); ++i) {
            // Where char is signed, a byte such as 0xC3 would be negative, pass for a control
            // character and index hex out of range; the cast prevents that.
            const auto c = static_cast<unsigned char>(s[i]);
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            // Copies what came before this byte, then moves run past it so that only its escape is
            // written. For a"b the quote is at i = 1: "a" is copied, the escape follows, run
            // becomes 2, and the last append adds "b".
            out.append(s.substr(run, i - run));
            run = i + 1;
            switch (c) {
                case '"':
                    out.append("\\\"");
                    break;
                case '\\':
                    out.append("\\\\");
                    break;
                case '\b':
                    out.append("\\b");
                    break;
                case '\t':
                    out.append("\\t");
                    break;
                case '\n':
                    out.append("\\n");
                    break;
                case '\f':
                    out.append("\\f");
                    break;
                case '\r':
                    out.append("\\r");
                    break;
                default:
                    out.append("\\u00");
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0xF]);
            }
        }
        // If the last byte was escaped, run equals s.size(); substr accepts that position and
        // gives an empty view.
        out.append(s.substr(run));
        out.push_back('"');
    }

    void number(std::uint64_t v) {
        // The largest 64-bit value has 20 digits, so to_chars always has room and its error code
        // needs no test.
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr);
    }

    void boolean(bool v) { out.append(v ? "true" : "false"); }

    // Members: the first call opens nothing; each call writes the separator.
    void key(std::string_view k, bool& first) {
        // The caller keeps one flag per object, starting at true; a nested object needs its own.
        // The name is written without escaping, so pass only plain literals.
        if (!first) out.push_back(',');
        first = false;
        out.push_back('"');
        out.append(k);
        out.append("\":");
    }

    // For members that must always appear: an empty optional gives null. Members that may be left
    // out are tested by the caller before the key is written.
    template <class T, class F>
    void optional_or_null(const std::optional<T>& v, F&& write) {
        if (v)
            write(*v);
        else
            out.append("null");
    }
};

void write_mode(Writer& w, const GdtfMode& m) {
    bool first = true;
    w.raw("{");
    w.key("name", first);
    w.string(m.name);
    w.key("dmxfootprint", first);
    w.optional_or_null(m.dmxfootprint, [&](std::uint32_t v) { w.number(v); });
    w.raw("}");
}

void write_revision(Writer& w, const GdtfRevision& r) {
    // optional_or_null wants a callable, so these two wrap the Writer methods for the optional
    // texts and numbers below.
    auto text = [&](const std::string& s) { w.string(s); };
    auto num = [&](std::uint64_t v) { w.number(v); };
    bool first = true;
    w.raw("{");
    w.key("rid", first);
    w.number(r.rid);
    w.key("fixture", first);
    w.string(r.fixture);
    w.key("manufacturer", first);
    w.string(r.manufacturer);
    w.key("revision", first);
    w.string(r.revision);
    w.key("creationDate", first);
    w.optional_or_null(r.creation_date, num);
    w.key("lastModified", first);
    w.optional_or_null(r.last_modified, num);
    w.key("uploader", first);
    w.string(r.uploader);
    w.key("rating", first);
    w.string(r.rating);
    w.key("version", first);
    w.string(r.version);
    w.key("creator", first);
    w.optional_or_null(r.creator, text);
    w.key("uuid", first);
    w.optional_or_null(r.uuid, text);
    w.key("filesize", first);
    w.optional_or_null(r.filesize, num);
    w.key("modes", first);
    w.optional_or_null(r.modes, [&](const std::vector<GdtfMode>& modes) {
        w.raw("[");
        // An empty vector gives [] while an absent one gives null, so a reader can still tell the
        // two apart.
        for (std::size_t i = 0; i < modes.size(); ++i) {
            if (i) w.raw(",");
            write_mode(w, modes[i]);
        }
        w.raw("]");
    });
    w.raw("}");
}

}  // namespace

// Empty optionals are left out altogether, not written as null: a plain success is
// {"result":true}.
std::string write_json(const GdtfLoginResponse& r) {
    Writer w;
    bool first = true;
    w.raw("{");
    w.key("result", first);
    w.boolean(r.result);
    if (r.notice) {
        w.key("notice", first);
        w.string(*r.notice);
    }
    if (r.error) {
        w.key("error", first);
        w.string(*r.error);
    }
    w.raw("}");
    // A member of a local object is not moved implicitly on return; without std::move the whole
    // text would be copied.
    return std::move(w.out);
}

std::string write_json(const GdtfListResponse& r) {
    Writer w;
    // A guess of 400 bytes a revision, to avoid repeated regrowth: 17,000 revisions reserve
    // 6,800,064 bytes. Longer entries still fit, since the string grows as needed.
    if (r.list) w.out.reserve(r.list->size() * 400 + 64);
    bool first = true;
    w.raw("{");
    w.key("result", first);
    w.boolean(r.result);
    if (r.timestamp) {
        w.key("timestamp", first);
        w.number(*r.timestamp);
    }
    if (r.list) {
        w.key("list", first);
        w.raw("[");
        for (std::size_t i = 0; i < r.list->size(); ++i) {
            if (i) w.raw(",");
            write_revision(w, (*r.list)[i]);
        }
        w.raw("]");
    }
    if (r.error) {
        w.key("error", first);
        w.string(*r.error);
    }
    w.raw("}");
    return std::move(w.out);
}

std::string write_json(const DownloadResult& r) {
    Writer w;
    bool first = true;
    w.raw("{");
    w.key("result", first);
    w.boolean(r.result);
    if (r.file_path) {
        w.key("filePath", first);
        w.string(*r.file_path);
    }
    if (r.error) {
        w.key("error", first);
        w.string(*r.error);
    }
    w.raw("}");
    return std::move(w.out);
}

}  // namespace quarvine::share

namespace quarvine::share {

std::string login_body(std::string_view user, std::string_view password) {
    Writer w;
    // The fixed text takes 25 bytes, so 32 covers it. Escapes in either value may need more, and
    // the string then grows.
    w.out.reserve(user.size() + password.size() + 32);
    bool first = true;
    w.raw("{");
    w.key("password", first);
    w.string(password);
    w.key("user", first);
    w.string(user);
    w.raw("}");
    return std::move(w.out);
}

}  // namespace quarvine::share
