#include "gdtf/parse_command.hpp"

#include <mutex>
#include <vector>

#include "call/paths.hpp"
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

// The inflated description's buffer, kept from one parse for the next. The
// allocator maps every block from 256 KiB afresh (common/allocator.hpp), so a
// new buffer for each parse faulted in a page per 4 KiB of text, which took
// several times the parse itself; kept, its pages stay in place. One buffer of
// at most 4 MiB is kept for the process: a parse that finds it taken (parses
// run on several workers) reads into one of its own.
class SpareBuffer {
public:
    std::vector<std::uint8_t> take() {
        std::lock_guard lock(mutex_);
        return std::move(spare_);
    }
    void give_back(std::vector<std::uint8_t> buffer) {
        if (buffer.capacity() > kKept) return;
        std::lock_guard lock(mutex_);
        if (buffer.capacity() > spare_.capacity()) spare_ = std::move(buffer);
    }

private:
    static constexpr std::size_t kKept = 4u << 20;
    std::mutex mutex_;
    std::vector<std::uint8_t> spare_;
};

SpareBuffer& spare_buffer() {
    static SpareBuffer spare;
    return spare;
}

}  // namespace

Expected<std::string> parse_gdtf_file(const std::string& path) {
    auto file = zip::File::open(path);
    if (!file) return make_error("Failed to open GDTF file: " + file.error());
    auto archive = zip::Archive::open(std::move(*file));
    if (!archive) return make_error("Failed to read GDTF archive: " + archive.error());

    auto index = archive->find("description.xml");
    if (!index || !can_open(archive->entry(*index))) return make_error("description.xml not found in GDTF file");
    auto opened = archive->open_entry(*index);
    if (!opened) return make_error("Failed to read description.xml: " + opened.error());
    std::vector<std::uint8_t> bytes = spare_buffer().take();
    auto read = archive->read_into(*opened, bytes, kMaxDescriptionSize);
    if (!read) return make_error("Failed to read description.xml: " + read.error());
    // Read in place: the entry is the only copy of the text.
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    Expected<std::string> summary = make_error("Failed to read description.xml: " + std::string(files::kInvalidUtf8));
    if (files::is_valid_utf8(text)) summary = gdtf_description_to_json(text);
    spare_buffer().give_back(std::move(bytes));
    return summary;
}

std::string parse_result_json(const std::string& summary) {
    json::Writer w(summary.size() + summary.size() / 8 + 40);
    w.begin_object().key("success").boolean(true).key("data").string(summary).key("error").null().end_object();
    return w.take();
}

void add_parse_row(CommandTable& table) {
    table.add({"parse_gdtf_file", Runs::async, [](CommandContext& c) {
                   QV_ARG(path, c.args.path("path"));
                   if (auto a = admit_path(c.handles, path); !a)
                       return Answer::error("Failed to open GDTF file: " + a.error());
                   auto summary = parse_gdtf_file(path);
                   if (!summary) return Answer::error(summary.error());
                   return Answer::value(parse_result_json(*summary));
               }});
}

}  // namespace quarvine::gdtf
