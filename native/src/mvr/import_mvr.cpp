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

// The files of one import, written to temporary files beside their targets
// and renamed into place only once the whole import got that far: a refused
// import leaves nothing, and a failed entry never replaces a library file.
class Extraction {
public:
    Extraction(const zip::Archive& archive, std::uint64_t max_entry, std::uint64_t max_total)
        : archive_(archive), max_entry_(max_entry), max_total_(max_total) {}

    struct Planned {
        std::size_t index;
        std::string name;  // the last component
    };

    // The entries that can be extracted, with their declared sizes added to
    // the import's total; an entry that cannot be opened, has no name or is
    // refused on its declaration is passed over. False when the total passes
    // the limit.
    bool plan(const std::vector<std::size_t>& indices, std::vector<Planned>& out) {
        for (std::size_t index : indices) {
            auto name = entry_last_component(archive_.entry(index).name);
            if (!name || !archive_.open_entry(index) || !archive_.check_declared(index, max_entry_)) continue;
            const zip::EntryInfo& e = archive_.entry(index);
            const std::uint64_t size = e.method == 0 ? e.compressed_size : e.uncompressed_size;
            if (size > max_total_ - std::min(total_, max_total_)) {
                total_ = max_total_ + 1;
                return false;
            }
            total_ += size;
            out.push_back({index, std::move(*name)});
        }
        return true;
    }

    // Streams each entry into a temporary file beside its target; an entry
    // that fails is passed over (its temporary file removed).
    void stage(const std::vector<Planned>& planned, const std::string& dir) {
        for (const auto& p : planned) {
            (void)files::create_dirs(dir);  // a failure shows when the file is made
            auto temp = files::TempFile::create_beside(std::filesystem::path(dir) / p.name);
            if (!temp) continue;
            auto opened = archive_.open_entry(p.index);
            if (!opened) continue;
            auto written = archive_.read_to(
                *opened, [&](std::span<const std::uint8_t> piece) { return temp->write(piece.data(), piece.size()); },
                max_entry_);
            // Closed now, so that many staged files hold no descriptors.
            if (!written || !temp->flush()) continue;
            staged_.push_back(std::move(*temp));
        }
    }

    // Renames every staged file into place, in the order staged, so of two
    // entries with one name the later one stays.
    void commit() {
        for (auto& t : staged_) (void)t.rename_into_place();
        staged_.clear();
    }

private:
    const zip::Archive& archive_;
    std::uint64_t max_entry_, max_total_;
    std::uint64_t total_ = 0;
    std::vector<files::TempFile> staged_;  // removed unless committed
};

std::string over_total(std::uint64_t limit) {
    return "Cannot extract files: the GDTF and model files are larger than the limit of " + std::to_string(limit) +
           " bytes";
}

}  // namespace

MvrImportResult import_mvr(const ImportOptions& options, const Channel* progress) {
    const std::uint64_t max_size = options.max_entry_size ? options.max_entry_size : zip::kDefaultMaxEntrySize;
    const std::uint64_t max_total = options.max_extracted ? options.max_extracted : kMaxExtractedTotal;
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
    auto scene_bytes = archive->read(*scene_entry, std::min(max_size, kMaxSceneSize));
    if (!scene_bytes) return failure("Cannot read XML: " + scene_bytes.error());
    std::string scene(scene_bytes->begin(), scene_bytes->end());
    scene_bytes->clear();
    scene_bytes->shrink_to_fit();
    if (!files::is_valid_utf8(scene)) return failure("Cannot read XML: " + std::string(files::kInvalidUtf8));

    send_progress(progress, {"extracting", std::nullopt, std::nullopt});
    Extraction extraction(*archive, max_size, max_total);
    if (options.gdtf_output_dir) {
        std::vector<std::size_t> gdtf;
        for (std::size_t i = 0; i < archive->size(); ++i)
            if (ends_with_gdtf(archive->entry(i).name)) gdtf.push_back(i);
        std::vector<Extraction::Planned> planned;
        if (!extraction.plan(gdtf, planned)) return failure(over_total(max_total));
        extraction.stage(planned, *options.gdtf_output_dir);
    }

    ImportProgressContext ctx;
    ctx.total = count_scene_objects(scene);
    ctx.channel = progress;
    send_progress(progress, {"parsing", 0u, ctx.total});
    SceneReadResult read = read_scene_description(scene, ctx);
    if (read.too_many_objects)
        return failure("Cannot read XML: the scene holds more objects than the limit of " +
                       std::to_string(kMaxSceneObjects));

    if (options.models_output_dir) {
        std::vector<std::size_t> models;
        for (const auto& name : read.referenced_model_files)
            if (auto index = archive->find(name)) models.push_back(*index);
        std::vector<Extraction::Planned> planned;
        if (!extraction.plan(models, planned)) return failure(over_total(max_total));
        extraction.stage(planned, *options.models_output_dir);
    }
    extraction.commit();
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
