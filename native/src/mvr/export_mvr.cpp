#include "mvr/export_mvr.hpp"

#include <sys/stat.h>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <span>
#include <unordered_set>

#include "common/files.hpp"
#include "json/reader.hpp"
#include "mvr/model_companions.hpp"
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
    // Room for the listed files at once (the scene text and the companions
    // are small beside them): regrowing a buffer of tens of MB copied it
    // over and over.
    std::uint64_t expected = 1 << 20;
    for (const auto& file : files_to_embed) {
        struct stat st {};
        if (::stat(file.source_path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            expected += static_cast<std::uint64_t>(st.st_size) + 128 + file.archive_name.size() * 2;
    }
    auto writer = zip::Writer::in_memory(static_cast<std::size_t>(std::min<std::uint64_t>(expected, kLargeFileSize)));
    const std::time_t now = std::time(nullptr);  // one time, UTC, for every entry
    std::vector<std::string> skipped;
    {
        SceneDescription scene = write_scene(*show);
        skipped = std::move(scene.skipped_types);
        if (auto r = writer.start_entry(kSceneEntry, now); !r)
            return failure("ZIP: failed to create XML entry: " + r.error());
        if (auto r = writer.write(bytes_of(scene.text)); !r) return failure("ZIP: failed to write XML: " + r.error());
    }

    // A companion that the page lists itself is packed where the page put it.
    std::unordered_set<std::string> listed;
    for (const auto& file : files_to_embed) listed.insert(file.archive_name);
    std::unordered_set<std::string> companions_packed;

    std::vector<std::string> missing;
    // Packs one file; false with `error` set when the archive cannot take it.
    // `companions` gets what the file refers to, when it is a model that can.
    std::string error;
    auto pack = [&](const std::string& archive_name, const std::string& source_path,
                    std::vector<Companion>& companions) -> bool {
        // A shared show decides these names: one that could land outside
        // the extraction folder is not packed at all.
        if (!is_safe_archive_name(archive_name)) {
            missing.push_back(archive_name);
            return true;
        }
        struct stat st {};
        if (::stat(source_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<std::uint64_t>(st.st_size) >= kLargeFileSize) {
            // Refused before reading 4 GiB into memory, as the writer would.
            error = "ZIP: failed to write " + archive_name + ": " + std::string(zip::kLargeFile);
            return false;
        }
        auto content = files::read_bytes(source_path);
        if (content.status != files::ReadStatus::ok) {
            missing.push_back(archive_name);
            return true;
        }
        // GDTF files, pictures and the like are compressed already: deflating
        // them again took most of an export's time and saved nothing.
        const auto method = is_compressed_data(content.bytes) ? zip::Method::stored : zip::Method::deflated;
        if (auto r = writer.start_entry(archive_name, now, 0644, method); !r) {
            error = "ZIP: failed to add " + archive_name + ": " + r.error();
            return false;
        }
        if (auto r = writer.write(content.bytes); !r) {
            error = "ZIP: failed to write " + archive_name + ": " + r.error();
            return false;
        }
        if (names_companions(archive_name)) companions = model_companions(archive_name, content.bytes);
        return true;
    };
    for (const auto& file : files_to_embed) {
        // The file, then what it refers to, and what those refer to in turn (a
        // material library's pictures); each reference is relative to the
        // folder of the file naming it, both in the archive and on disk.
        std::vector<std::pair<std::string, std::string>> queue{{file.archive_name, file.source_path}};
        for (std::size_t at = 0; at < queue.size(); ++at) {
            const auto [archive_name, source_path] = queue[at];
            std::vector<Companion> companions;
            if (!pack(archive_name, source_path, companions)) return failure(error);
            const std::string folder(entry_folder(archive_name));
            const std::filesystem::path source_folder = std::filesystem::path(source_path).parent_path();
            for (const auto& c : companions) {
                std::string name = folder + c.path;
                if (listed.count(name) || !companions_packed.insert(name).second) continue;
                queue.emplace_back(std::move(name), (source_folder / c.path).string());
            }
        }
    }
    if (auto r = writer.finish(); !r) return failure("ZIP: failed to finalise archive: " + r.error());
    const std::vector<std::uint8_t> archive = writer.take_bytes();

    // A temporary file beside the target, made exclusively under an
    // unpredictable name: a link planted there is never written through.
    auto temp = files::TempFile::create_beside(output_path, 0666);
    if (!temp) return failure("Failed to write MVR file: " + temp.error());
    if (auto r = temp->write(archive.data(), archive.size()); !r)
        return failure("Failed to write MVR file: " + r.error());
    if (auto r = temp->flush_data(); !r) return failure("Failed to write MVR file: " + r.error());
    if (auto r = temp->rename_into_place(); !r) return failure("Failed to move MVR file into place: " + r.error());

    MvrExportResult ok;
    ok.success = true;
    ok.file_path = output_path;
    ok.missing_gdtf = std::move(missing);
    ok.skipped_types = std::move(skipped);
    return ok;
}

const json::Record<MvrExportResult>& json_record(std::type_identity<MvrExportResult>) {
    static const auto r = json::Record<MvrExportResult>("MvrExportResult")
                              .required("success", &MvrExportResult::success)
                              .optional("filePath", &MvrExportResult::file_path)
                              .required("missingGdtf", &MvrExportResult::missing_gdtf)
                              .optional("error", &MvrExportResult::error)
                              .required("skippedTypes", &MvrExportResult::skipped_types);
    return r;
}

std::string to_json(const MvrExportResult& r) { return json::write_text(r); }

}  // namespace quarvine::mvr
