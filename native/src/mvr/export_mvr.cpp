#include "mvr/export_mvr.hpp"

#include <sys/stat.h>
#include <ctime>
#include <span>

#include "common/files.hpp"
#include "json/reader.hpp"
#include "mvr/scene_writer.hpp"
#include "mvr/show_data.hpp"
#include "zip/zip.hpp"

namespace quarvine::mvr {

namespace {

constexpr std::string_view kSceneEntry = "GeneralSceneDescription.xml";
// The writer stores no ZIP64 entries: it refuses data of 4 GiB or more.
constexpr std::uint64_t kLargeFileSize = std::uint64_t{1} << 32;

MvrExportResult failure(std::string text) {
    MvrExportResult r;
    r.error = std::move(text);
    return r;
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

bool is_safe_archive_name(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    if (name.find('\\') != std::string_view::npos) return false;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return false;
    std::size_t start = 0;
    for (;;) {
        auto end = name.find('/', start);
        auto part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

MvrExportResult export_mvr(std::string_view show_json, const std::string& output_path,
                           const std::vector<EmbedEntry>& files_to_embed) {
    auto show = read_show_data(show_json);
    if (!show) return failure("Failed to parse show data: " + show.error());
    auto writer = zip::Writer::in_memory();
    const std::time_t now = std::time(nullptr);  // one time, UTC, for every entry
    {
        const std::string scene = write_scene_description(*show);
        if (auto r = writer.start_entry(kSceneEntry, now); !r)
            return failure("ZIP: failed to create XML entry: " + r.error());
        if (auto r = writer.write(bytes_of(scene)); !r) return failure("ZIP: failed to write XML: " + r.error());
    }

    std::vector<std::string> missing;
    for (const auto& file : files_to_embed) {
        // A shared show decides these names: one that could land outside
        // the extraction folder is not packed at all.
        if (!is_safe_archive_name(file.archive_name)) {
            missing.push_back(file.archive_name);
            continue;
        }
        struct stat st {};
        if (::stat(file.source_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<std::uint64_t>(st.st_size) >= kLargeFileSize) {
            // Refused before reading 4 GiB into memory, as the writer would.
            return failure("ZIP: failed to write " + file.archive_name + ": " + std::string(zip::kLargeFile));
        }
        auto content = files::read_bytes(file.source_path);
        if (content.status != files::ReadStatus::ok) {
            missing.push_back(file.archive_name);
            continue;
        }
        if (auto r = writer.start_entry(file.archive_name, now); !r)
            return failure("ZIP: failed to add " + file.archive_name + ": " + r.error());
        if (auto r = writer.write(content.bytes); !r)
            return failure("ZIP: failed to write " + file.archive_name + ": " + r.error());
    }
    if (auto r = writer.finish(); !r) return failure("ZIP: failed to finalise archive: " + r.error());
    const std::vector<std::uint8_t> archive = writer.take_bytes();

    // A temporary file beside the target, made exclusively under an
    // unpredictable name: a link planted there is never written through.
    auto temp = files::TempFile::create_beside(output_path, 0666);
    if (!temp) return failure("Failed to write MVR file: " + temp.error());
    if (auto r = temp->write(archive.data(), archive.size()); !r)
        return failure("Failed to write MVR file: " + r.error());
    if (auto r = temp->flush(); !r) return failure("Failed to write MVR file: " + r.error());
    if (auto r = temp->rename_into_place(); !r) return failure("Failed to move MVR file into place: " + r.error());

    MvrExportResult ok;
    ok.success = true;
    ok.file_path = output_path;
    ok.missing_gdtf = std::move(missing);
    return ok;
}

const json::Record<MvrExportResult>& json_record(std::type_identity<MvrExportResult>) {
    static const auto r = json::Record<MvrExportResult>("MvrExportResult")
                              .required("success", &MvrExportResult::success)
                              .optional("filePath", &MvrExportResult::file_path)
                              .required("missingGdtf", &MvrExportResult::missing_gdtf)
                              .optional("error", &MvrExportResult::error);
    return r;
}

std::string to_json(const MvrExportResult& r) { return json::write_text(r); }

}  // namespace quarvine::mvr
