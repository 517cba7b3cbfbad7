// The pull reader against libxml2 on well-formed documents: generated ones
// and the description.xml of every GDTF file of the corpus. Both sides are
// brought to the same normal form (libxml2 normalises line ends and white
// space in attribute values, and reports an empty element without an end).
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "shared_files.hpp"
#include "xml/pull_reader.hpp"

namespace xml = quarvine::xml;
namespace fs = std::filesystem;

namespace {

// Strips only what XML counts as white space. A string of nothing else becomes empty, which
// add_text then drops.
std::string trim_xml(std::string s) {
    std::size_t b = 0, e = s.size();
    while (b < e && xml::is_space(s[b])) ++b;
    while (e > b && xml::is_space(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Follows the XML rule that a CR LF pair or a lone CR becomes one LF: `a\r\n\rb` gives `a\n\nb`.
// Skipping the LF of a pair is what keeps it from counting twice.
std::string normalise_line_ends(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A document flattened to strings in reading order, each with a one-letter kind: S start, A
// attribute, E end, T text, C CDATA. Comparing two documents is then comparing two lists. Items
// gathered before a failure stay in the list, so `failed` has to be checked first.
struct Trace {
    std::vector<std::string> items;
    bool failed = false;
    std::string error;
};

// Text is trimmed piece by piece, before joining: `a <!-- c --> b` ends up as `T ab`. White space
// next to a split is therefore lost, which is harmless only because both readers' output goes
// through here. CDATA keeps its spaces.
void add_text(Trace& t, const std::string& kind, std::string text) {
    if (kind == "T") text = trim_xml(std::move(text));
    if (text.empty()) return;
    // Adjacent texts (split by a comment, say) compare as one; libxml2 joins
    // adjacent CDATA sections too.
    if (!t.items.empty() && t.items.back().starts_with(kind + " ")) {
        // Only the last item is looked at, so an element or a section of the other kind in between
        // keeps two texts apart. Blank text returned earlier and doesn't separate anything.
        t.items.back() += text;
        return;
    }
    t.items.push_back(kind + " " + text);
}

Trace ours(std::string_view doc) {
    Trace t;
    xml::ReaderOptions options;
    // Makes `<a/>` arrive as a start and an end, matching the E that oracle adds by hand for an
    // empty element.
    options.expand_empty_elements = true;
    xml::PullReader r(doc, options);
    for (;;) {
        auto ev = r.next();
        if (!ev) {
            t.failed = true;
            t.error = ev.error();
            return t;
        }
        switch (ev->kind) {
            case xml::EventKind::start:
            case xml::EventKind::empty: {
                t.items.push_back("S " + std::string(ev->name));
                std::vector<std::string> attrs;
                auto it = ev->attributes();
                while (auto a = it.next()) {
                    // There are two layers: the loop ends when no attribute is left, while an
                    // attribute that is present but malformed arrives as an error and fails the
                    // whole trace.
                    if (!*a) {
                        t.failed = true;
                        t.error = a->error();
                        return t;
                    }
                    // Literal line ends and tabs have to become spaces before the references are
                    // decoded. In the other order a character written as `&#10;` would turn into a
                    // space as well, though XML keeps it as a line feed. A CR LF pair gives one
                    // space because the line ends are joined first.
                    std::string raw = normalise_line_ends(a->value().raw_value);
                    std::replace_if(
                        raw.begin(), raw.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
                    auto v = xml::unescape(raw);
                    if (!v) {
                        t.failed = true;
                        t.error = v.error();
                        return t;
                    }
                    attrs.push_back("A " + std::string(a->value().name) + "=" + *v);
                }
                // Attribute order carries no meaning in XML, and libxml2 visits namespace
                // declarations ahead of the other attributes, so both sides sort before comparing.
                std::sort(attrs.begin(), attrs.end());
                t.items.insert(t.items.end(), attrs.begin(), attrs.end());
                break;
            }
            case xml::EventKind::end:
                t.items.push_back("E " + std::string(ev->name));
                break;
            case xml::EventKind::text: {
                auto v = ev->text();
                if (!v) {
                    t.failed = true;
                    t.error = v.error();
                    return t;
                }
                add_text(t, "T", normalise_line_ends(*v));
                break;
            }
            case xml::EventKind::cdata:
                add_text(t, "C", normalise_line_ends(ev->content));
                break;
            case xml::EventKind::eof:
                // Reaching the end of the input with elements still open counts as a failure here;
                // the event itself is not an error.
                if (r.depth() != 0) {
                    t.failed = true;
                    t.error = "unclosed";
                }
                return t;
        }
    }
}

// Builds the expected trace with libxml2. Node types without a branch below, such as comments,
// instructions and white space between elements, leave no item. The flags forbid network access
// and keep parse errors off the console, since ill-formed input is expected from the corpus.
Trace oracle(const std::string& doc) {
    Trace t;
    xmlTextReaderPtr r = xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                                            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!r) {
        t.failed = true;
        return t;
    }
    int rc;
    // libxml2 returns null for a missing name or value, and a std::string can't be built from
    // null.
    auto str = [](const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); };
    while ((rc = xmlTextReaderRead(r)) == 1) {
        int type = xmlTextReaderNodeType(r);
        if (type == XML_READER_TYPE_ELEMENT) {
            t.items.push_back("S " + str(xmlTextReaderConstName(r)));
            // Has to be asked while the reader stands on the element: once it has moved to an
            // attribute, the answer is no longer about the element.
            bool empty = xmlTextReaderIsEmptyElement(r);
            std::vector<std::string> attrs;
            while (xmlTextReaderMoveToNextAttribute(r) == 1)
                attrs.push_back("A " + str(xmlTextReaderConstName(r)) + "=" + str(xmlTextReaderConstValue(r)));
            // Returns from the last attribute to the element, so that the name read for the E item
            // below is the element's own.
            xmlTextReaderMoveToElement(r);
            std::sort(attrs.begin(), attrs.end());
            t.items.insert(t.items.end(), attrs.begin(), attrs.end());
            if (empty) t.items.push_back("E " + str(xmlTextReaderConstName(r)));
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            t.items.push_back("E " + str(xmlTextReaderConstName(r)));
        } else if (type == XML_READER_TYPE_TEXT) {
            add_text(t, "T", str(xmlTextReaderConstValue(r)));
        } else if (type == XML_READER_TYPE_CDATA) {
            add_text(t, "C", str(xmlTextReaderConstValue(r)));
        }
    }
    // The loop ends with 0 at the end of the document and with a negative value on a parse error.
    if (rc != 0) t.failed = true;
    xmlFreeTextReader(r);
    return t;
}

// A random well-formed document: prefixed and plain names, attributes and
// texts with references, CDATA, comments, instructions, empty elements and
// indentation.
class Generator {
public:
    // The seed alone decides the document, so a failing one can be made again with the same
    // standard library.
    explicit Generator(unsigned seed) : rng_(seed) {}

    std::string document() {
        std::string s;
        // The declaration is legal only at the very start, so it has to come before the optional
        // doctype and comment.
        if (pick(2)) s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        if (pick(4) == 0) s += "<!DOCTYPE Root>\n";
        if (pick(3) == 0) s += "<!-- head -->\n";
        // The prefix `g` is bound on the root because names and attributes further down use it,
        // and an unbound prefix is a namespace error.
        s += "<Root xmlns:g=\"urn:example:g\"";
        attributes(s);
        s += ">";
        content(s, 0);
        s += "</Root>";
        if (pick(3) == 0) s += "\n<!-- tail -->\n";
        return s;
    }

private:
    // Gives 0 to n - 1, so `pick(3) == 0` holds one time in three. n must be at least 1: with 0
    // the upper bound would wrap round to the largest unsigned value.
    unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

    std::string name() {
        static const char* names[] = {"Geometry", "Axis", "Beam", "g:Model", "DMXChannel", "Break", "x", "g:Slot"};
        // The bound must equal the length of the table, as it must for the parts and keys below.
        return names[pick(8)];
    }

    // Joins up to four parts, possibly none. A bare `&` or `<` never occurs, and no part holds a
    // `]`, so the lone `>` can't complete a forbidden `]]>`.
    std::string text() {
        static const char* parts[] = {"abc",    " ",      "&amp;", "&lt;x&gt;", "&#65;",     "&#x20AC;", "\n  ", "é",
                                      "&quot;", "&apos;", "1,2",   "\t",        "&#x1F600;", ">",        "a b"};
        std::string s;
        for (unsigned k = pick(5); k > 0; --k) s += parts[pick(15)];
        return s;
    }

    void attributes(std::string& s) {
        static const char* keys[] = {"Name", "Model", "Position", "g:Name", "DMXBreak", "Offset", "Color"};
        std::vector<int> used;
        for (unsigned k = pick(4); k > 0; --k) {
            int key = static_cast<int>(pick(7));
            // A repeated attribute would make the document ill-formed, so a second draw of the
            // same key is dropped and the element gets fewer attributes than k.
            if (std::find(used.begin(), used.end(), key) != used.end()) continue;
            used.push_back(key);
            std::string v = text();
            // Unescaped quote characters of the other kind are fine inside.
            bool single = pick(4) == 0;
            std::string quoted;
            for (char c : v) quoted += (c == '"' && !single) ? std::string("&quot;") : std::string(1, c);
            s += std::string(pick(3) == 0 ? "\n    " : " ") + keys[key] + "=" + (single ? "'" : "\"") + quoted +
                 (single ? "'" : "\"");
        }
    }

    void content(std::string& s, int depth) {
        for (unsigned k = pick(5); k > 0; --k) {
            // Values 4 to 7 all fall to the default, so half of the draws make an element.
            switch (pick(8)) {
                case 0:
                    s += text();
                    break;
                case 1:
                    // Neither body contains the closing `]]>`. The first has markup characters and
                    // outer spaces that must come through unchanged.
                    s += "<![CDATA[" + std::string(pick(2) ? " <raw> & " : "x]y") + "]]>";
                    break;
                case 2:
                    s += "<!-- c -->";
                    break;
                case 3:
                    s += "<?pi some data?>";
                    break;
                default: {
                    std::string n = name();
                    s += "\n" + std::string(static_cast<std::size_t>(depth) * 2, ' ') + "<" + n;
                    attributes(s);
                    // Bounds the recursion: an element at depth 7 is always written empty,
                    // whatever is drawn.
                    if (depth > 6 || pick(3) == 0) {
                        s += pick(2) ? "/>" : " />";
                    } else {
                        s += ">";
                        content(s, depth + 1);
                        // White space before the `>` of an end tag is legal and must not become
                        // part of the name.
                        s += "</" + n + (pick(4) == 0 ? " >" : ">");
                    }
                }
            }
        }
    }

    std::mt19937 rng_;
};

TEST(Oracle, GeneratedDocumentsReadAsLibxml2ReadsThem) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        std::string doc = Generator(seed).document();
        Trace expected = oracle(doc);
        // Checks the generator first, so that an ill-formed document isn't blamed on the pull
        // reader.
        ASSERT_FALSE(expected.failed) << "generator made an ill-formed document:\n" << doc;
        Trace got = ours(doc);
        ASSERT_FALSE(got.failed) << got.error << "\n" << doc;
        ASSERT_EQ(got.items, expected.items) << doc;
    }
}

// description.xml of a GDTF archive, read with libarchive; nullopt without one.
std::optional<std::string> description_of(const fs::path& gdtf) {
    struct archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    std::optional<std::string> out;
    if (archive_read_open_filename(a, gdtf.c_str(), 16384) == ARCHIVE_OK) {
        struct archive_entry* entry;
        while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
            // Moving on to the next header skips the unread data of this entry.
            if (std::string_view(archive_entry_pathname(entry)) != "description.xml") continue;
            std::string data;
            char buf[65536];
            la_ssize_t n;
            while ((n = archive_read_data(a, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
            out = std::move(data);
            break;
        }
    }
    // Reached on every path, including a failed open, because nothing above returns early.
    archive_read_free(a);
    return out;
}

TEST(Oracle, CorpusDescriptionsReadAsLibxml2ReadsThem) {
    fs::path dir = quarvine::testing::testdata_dir() / "gdtf";
    QUARVINE_SKIP_WITHOUT(dir);
    int compared = 0, broken = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".gdtf") continue;
        auto doc = description_of(entry.path());
        // An archive that can't be opened or has no description counts neither as compared nor as
        // broken.
        if (!doc) continue;
        Trace expected = oracle(*doc);
        Trace got = ours(*doc);
        // Adds the file name to failure messages from the checks below, which don't mention it
        // themselves.
        SCOPED_TRACE(entry.path().filename().string());
        if (expected.failed) {
            // Not well-formed: we must not read it as if it were.
            EXPECT_TRUE(got.failed);
            ++broken;
            continue;
        }
        ASSERT_FALSE(got.failed) << got.error;
        EXPECT_EQ(got.items, expected.items);
        ++compared;
    }
    // Guards against passing on an empty or nearly empty folder: at least 11 files must have been
    // compared, and at least one ill-formed description must have tested the refusal.
    EXPECT_GT(compared, 10);
    EXPECT_GE(broken, 1);
}

}  // namespace
