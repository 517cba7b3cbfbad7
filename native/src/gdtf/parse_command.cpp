#include "gdtf/parse_command.hpp"

#include "common/files.hpp"
#include "gdtf/summary.hpp"
#include "json/writer.hpp"
#include "zip/zip.hpp"

namespace quarvine::gdtf {

namespace {

// The methods the archive reader decompresses; an entry with another one, or
// an encrypted entry, cannot be opened.
bool can_open(const zip::EntryInfo& e) {
    return !e.encrypted() && (e.method == 0 || e.method == 8 || e.method == 12 || e.method == 93);
}

}  // namespace

Expected<std::string> parse_gdtf_file(const std::string& path) {
    auto file = zip::File::open(path);
    if (!file) return make_error("Failed to open GDTF file: " + file.error());
    auto archive = zip::Archive::open(std::move(*file));
    if (!archive) return make_error("Failed to read GDTF archive: " + archive.error());

    auto index = archive->find("description.xml");
    if (!index || !can_open(archive->entry(*index))) return make_error("description.xml not found in GDTF file");
    auto bytes = archive->read(*index, kMaxDescriptionSize);
    if (!bytes) return make_error("Failed to read description.xml: " + bytes.error());
    // Read in place: the entry is the only copy of the text.
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!files::is_valid_utf8(text))
        return make_error("Failed to read description.xml: " + std::string(files::kInvalidUtf8));
    return gdtf_description_to_json(text);
}

std::string parse_result_json(const std::string& summary) {
    json::Writer w(summary.size() + summary.size() / 8 + 40);
    w.begin_object().key("success").boolean(true).key("data").string(summary).key("error").null().end_object();
    return w.take();
}

void add_parse_row(CommandTable& table) {
    table.add({"parse_gdtf_file", Runs::async, [](CommandContext& c) {
                   QV_ARG(path, c.args.path("path"));
                   auto summary = parse_gdtf_file(path);
                   if (!summary) return Answer::error(summary.error());
                   return Answer::value(parse_result_json(*summary));
               }});
}

}  // namespace quarvine::gdtf
