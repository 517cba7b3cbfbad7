#include "mvr/import_mvr.hpp"

#include <algorithm>
#include <cctype>
#include <span>
#include <vector>

#include "common/files.hpp"
#include "mvr/import_files.hpp"
#include "mvr/import_progress.hpp"
#include "mvr/scene_reader.hpp"
#include "zip/zip.hpp"

namespace quarvine::mvr {

namespace {

using importer::MvrImportResult;

constexpr std::string_view kSceneEntry = "GeneralSceneDescription.xml";

MvrImportResult failure(std::string error) {
    MvrImportResult r;
    r.error = std::move(error);
    return r;
}

bool ends_with_gdtf(std::string_view name) {
    if (name.size() < 5) return false;
    std::string tail(name.substr(name.size() - 5));
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".gdtf";
}

// Writes one entry under its last name component; any failure passes the
// entry over.
void extract(const zip::Archive& archive, std::size_t index, const std::string& dir, std::uint64_t max_size) {
    auto name = entry_last_component(archive.entry(index).name);
    if (!name) return;
    auto opened = archive.open_entry(index);
    if (!opened) return;
    auto data = archive.read(*opened, max_size);
    if (!data) return;
    (void)write_into(dir, *name, *data);
}

}  // namespace

MvrImportResult import_mvr(const ImportOptions& options, const Channel* progress) {
    const std::uint64_t max_size = options.max_entry_size ? options.max_entry_size : zip::kDefaultMaxEntrySize;
    send_progress(progress, {"preparing", std::nullopt, std::nullopt});

    auto file = files::read_bytes(options.file_path);
    if (file.status != files::ReadStatus::ok) return failure("Cannot read file: " + file.error);

    if (options.mvr_output_dir) {
        // Kept even when the file then turns out not to be an MVR archive.
        (void)write_into(*options.mvr_output_dir, copy_file_name(options.file_path), file.bytes);
    }

    auto archive = zip::Archive::open_memory(std::move(file.bytes));
    if (!archive) return failure("file is not a valid MVR archive");

    auto scene_index = archive->find(kSceneEntry);
    auto scene_entry = scene_index ? archive->open_entry(*scene_index) : Expected<zip::OpenedEntry>(Error{});
    if (!scene_entry) return failure("file is not a valid MVR archive: GeneralSceneDescription.xml not found");
    auto scene_bytes = archive->read(*scene_entry, max_size);
    if (!scene_bytes) return failure("Cannot read XML: " + scene_bytes.error());
    std::string scene(scene_bytes->begin(), scene_bytes->end());
    scene_bytes->clear();
    scene_bytes->shrink_to_fit();
    if (!files::is_valid_utf8(scene)) return failure("Cannot read XML: " + std::string(files::kInvalidUtf8));

    send_progress(progress, {"extracting", std::nullopt, std::nullopt});
    if (options.gdtf_output_dir) {
        for (std::size_t i = 0; i < archive->size(); ++i)
            if (ends_with_gdtf(archive->entry(i).name)) extract(*archive, i, *options.gdtf_output_dir, max_size);
    }

    ImportProgressContext ctx;
    ctx.total = count_scene_objects(scene);
    ctx.channel = progress;
    send_progress(progress, {"parsing", 0u, ctx.total});
    SceneReadResult read = read_scene_description(scene, ctx);

    if (options.models_output_dir) {
        for (const auto& name : read.referenced_model_files)
            if (auto index = archive->find(name)) extract(*archive, *index, *options.models_output_dir, max_size);
    }

    MvrImportResult r;
    for (const auto& o : read.objects) {
        if (o.type == "MVRFixture") ++r.fixture_count;
        if (o.type == "MVRLayer") ++r.layer_count;
    }
    r.warnings = std::move(read.warnings);
    r.skipped_types = std::move(read.skipped_types);
    if (r.fixture_count == 0 && r.layer_count == 0) {
        r.error = "no scene objects could be reconstructed";
        return r;
    }
    r.success = true;
    r.objects = std::move(read.objects);
    r.positions = std::move(read.positions);
    return r;
}

}  // namespace quarvine::mvr
