// Feeds arbitrary bytes to the strict JSON reader: as a show for the MVR
// export (whose records exercise every field kind, both record forms and the
// scene writer behind them) and as one skipped value, whose verdict must
// agree with an independent JSON parser.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/reader.hpp"
#include "mvr/scene_writer.hpp"

namespace json = quarvine::json;

namespace {

// Every message ends with a position inside the text.
void check_position(std::string_view text, const std::string& error) {
    auto at = error.rfind(" at line ");
    if (at == std::string::npos) std::abort();
    std::size_t line = 0, column = 0;
    if (std::sscanf(error.c_str() + at, " at line %zu column %zu", &line, &column) != 2) std::abort();
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    if (line < 1 || line > lines || column > text.size()) std::abort();
}

// nlohmann's verdict on one JSON text, or nothing where the two readers
// differ by design: it skips a leading byte-order mark, ends the text at a
// NUL byte and refuses numbers too large for a double, which a skipped
// value may hold.
int reference_verdict(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF" || text.find('\0') != std::string_view::npos) return -1;
    try {
        (void)nlohmann::json::parse(text);
        return 1;
    } catch (const nlohmann::json::exception& e) {
        return std::string_view(e.what()).find("number overflow") != std::string_view::npos ? -1 : 0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    auto show = quarvine::mvr::read_show_data(text);
    if (show) {
        auto xml = quarvine::mvr::write_scene_description(*show);
        if (xml.size() < 27 || xml.compare(xml.size() - 27, 27, "</GeneralSceneDescription>\n") != 0) std::abort();
    } else {
        check_position(text, show.error());
    }

    json::Parser p(text);
    bool ours = p.skip_value() && p.finish();
    if (!ours) check_position(text, p.error_text());
    int theirs = reference_verdict(text);
    if (theirs >= 0 && ours != (theirs == 1)) std::abort();
    return 0;
}
