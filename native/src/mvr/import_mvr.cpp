#include "mvr/import_mvr.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/files.hpp"
#include "mvr/import_files.hpp"
#include "mvr/import_progress.hpp"
#include "mvr/model_companions.hpp"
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

std::string over_total(std::uint64_t limit) {
    return "Cannot extract files: the GDTF and model files are larger than the limit of " + std::to_string(limit) +
           " bytes";
}

// Entries bound for the same file are read in archive order, so the later
// one stays.
class Plan {
public:
    explicit Plan(std::filesystem::path dir) : dir_(std::move(dir)) {}
    // `name` is the file's path below the folder.
    void add(const std::string& name, std::size_t index) {
        auto [it, added] = by_name_.try_emplace(name, list_.size());
        if (added) {
            std::filesystem::path rel(name);
            list_.push_back(Extraction{dir_ / rel.parent_path(), rel.filename().string(), {}});
            paths_.push_back(name);
        }
        list_[it->second].entries.push_back(index);
    }
    bool has(const std::string& name) const { return by_name_.count(name) != 0; }
    std::vector<Extraction>& list() { return list_; }
    // The path below the folder of list()[i].
    const std::string& path(std::size_t i) const { return paths_[i]; }

private:
    std::filesystem::path dir_;
    std::vector<Extraction> list_;
    std::vector<std::string> paths_;
    std::unordered_map<std::string, std::size_t> by_name_;
};

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Finds the entry a model's reference names: as written below the model's
// folder, undecoded, then in any letter case (3DS and OBJ files made on
// systems that ignore case name "WOOD.JPG" for "wood.jpg"), then, when just
// one entry of the archive ends in that file name, that entry.
class CompanionFinder {
public:
    explicit CompanionFinder(const zip::Archive& archive) : archive_(archive) {}

    std::optional<std::size_t> find(const std::string& folder, const Companion& c) {
        if (auto i = archive_.find(folder + c.path)) return i;
        if (c.raw != c.path)
            if (auto i = archive_.find(folder + c.raw)) return i;
        index();
        if (auto it = by_name_.find(lower(folder + c.path)); it != by_name_.end()) return it->second;
        auto last = entry_last_component(c.path);
        if (!last) return std::nullopt;
        auto range = by_last_.equal_range(lower(*last));
        if (range.first == range.second || std::next(range.first) != range.second) return std::nullopt;
        return range.first->second;
    }

private:
    void index() {
        if (indexed_) return;
        indexed_ = true;
        for (std::size_t i = 0; i < archive_.size(); ++i) {
            const auto& name = archive_.entry(i).name;
            by_name_.try_emplace(lower(name), i);
            if (auto last = entry_last_component(name)) by_last_.emplace(lower(*last), i);
        }
    }

    const zip::Archive& archive_;
    bool indexed_ = false;
    std::unordered_map<std::string, std::size_t> by_name_;
    std::unordered_multimap<std::string, std::size_t> by_last_;
};

// The model files the scene names, then the files those models refer to
// (glTF buffers and pictures, OBJ material libraries and their pictures, 3DS
// pictures), beside them in the models folder under the path each model
// gives them.
void extract_models(const zip::Archive& archive, const std::vector<std::string>& names, const std::string& dir,
                    StagedFiles& staged, std::uint64_t max_size, Refusals& refused) {
    Plan planned(dir);
    Plan round(dir);
    for (const auto& name : names) {
        auto index = archive.find(name);
        if (!index) continue;
        auto last = entry_last_component(name);
        if (!last) continue;
        planned.add(*last, *index);
        round.add(*last, *index);
    }
    CompanionFinder finder(archive);
    // A model names its companions, a material library its pictures: three
    // rounds reach every file a model can lead to.
    for (int depth = 0; depth < 3 && !round.list().empty(); ++depth) {
        auto& list = round.list();
        // The companions each file names, and the folders (below the models
        // folder and in the archive) it was found in.
        std::vector<std::vector<Companion>> found(list.size());
        std::vector<std::string> archive_folder(list.size());
        // Files that can name companions are read into memory for them;
        // every other file streams to its target.
        for (auto& x : list) x.inspect = names_companions(x.name);
        std::mutex m;
        extract_all(
            archive, list, staged, max_size,
            [&](std::size_t i, std::size_t entry, std::span<const std::uint8_t> bytes) {
                auto companions = model_companions(list[i].name, bytes);
                std::lock_guard lock(m);
                found[i] = std::move(companions);
                archive_folder[i] = std::string(entry_folder(archive.entry(entry).name));
            },
            &refused);
        Plan next(dir);
        for (std::size_t i = 0; i < found.size(); ++i) {
            // References are relative to the folder of the file naming them.
            const std::string prefix(entry_folder(round.path(i)));
            for (const auto& c : found[i]) {
                const std::string path = prefix + c.path;
                if (planned.has(path)) continue;
                auto index = finder.find(archive_folder[i], c);
                if (!index) continue;
                planned.add(path, *index);
                next.add(path, *index);
            }
        }
        round = std::move(next);
    }
}

// A fixture type is named by its file, with or without ".gdtf" (MVR readers
// add the extension when it is missing, and earlier exports stored such a
// file under the bare name). An entry that the scene names that way, and
// that no ".gdtf" entry already stands for, is written as "<name>.gdtf", the
// name the page looks it up by.
Plan bare_gdtf_entries(const zip::Archive& archive, const std::vector<importer::MvrImportObject>& objects,
                       Plan& extracted, const std::filesystem::path& dir) {
    std::unordered_set<std::string> have;
    for (const auto& x : extracted.list()) have.insert(lower(x.name));
    Plan out(dir);
    std::unordered_set<std::string> tried;
    for (const auto& o : objects) {
        if (o.type != "MVRFixture" || !o.gdtf_spec) continue;
        const std::string& spec = *o.gdtf_spec;
        if (spec.empty() || !tried.insert(spec).second) continue;
        const bool with_extension = ends_with_gdtf(spec);
        auto last = entry_last_component(spec);
        if (!last) continue;
        const std::string target = with_extension ? *last : *last + ".gdtf";
        if (have.count(lower(target))) continue;
        // The entry under the other spelling: "X" for "X.gdtf", "X" itself for "X".
        const std::string entry = with_extension ? spec.substr(0, spec.size() - 5) : spec;
        auto index = archive.find(entry);
        if (!index) continue;
        have.insert(lower(target));
        out.add(target, *index);
    }
    return out;
}

MvrImportResult run(const ImportOptions& options, const Channel* progress, StagedFiles& copy, StagedFiles& staged) {
    const std::uint64_t max_size = options.max_entry_size ? options.max_entry_size : zip::kDefaultMaxEntrySize;
    send_progress(progress, {"preparing", std::nullopt, std::nullopt});

    // Read where it lies rather than whole into memory: the copy is made
    // inside the kernel and the reader takes only the parts it needs.
    files::OpenedFile file = files::open_regular(options.file_path);
    if (file.status != files::ReadStatus::ok) return failure("Cannot read file: " + file.error);

    if (options.mvr_output_dir) {
        // Kept even when the file then turns out not to be an MVR archive.
        (void)copy.stage_copy(*options.mvr_output_dir, copy_file_name(options.file_path), file.fd.get(), file.size);
    }

    auto archive = zip::Archive::open(zip::File::adopt(file.fd.release()));
    if (!archive) return failure("file is not a valid MVR archive");

    auto scene_index = archive->find(kSceneEntry);
    auto scene_entry = scene_index ? archive->open_entry(*scene_index) : Expected<zip::OpenedEntry>(Error{});
    if (!scene_entry) return failure("file is not a valid MVR archive: GeneralSceneDescription.xml not found");
    auto scene_bytes = archive->read(*scene_entry, std::min(max_size, kMaxSceneSize));
    if (!scene_bytes) return failure("Cannot read XML: " + scene_bytes.error());
    const std::string_view scene(reinterpret_cast<const char*>(scene_bytes->data()), scene_bytes->size());
    if (!files::is_valid_utf8(scene)) return failure("Cannot read XML: " + std::string(files::kInvalidUtf8));

    send_progress(progress, {"extracting", std::nullopt, std::nullopt});
    // The GDTF files are written while the scene is read; only the count
    // against the total must come first, so that an import past it reads
    // no scene.
    Plan gdtf(options.gdtf_output_dir.value_or(std::filesystem::path()));
    Refusals refused_gdtf, refused_models;
    std::jthread gdtf_writer;
    if (options.gdtf_output_dir) {
        for (std::size_t i = 0; i < archive->size(); ++i) {
            const auto& name = archive->entry(i).name;
            if (!ends_with_gdtf(name)) continue;
            if (auto last = entry_last_component(name)) gdtf.add(*last, i);
        }
        if (!reserve_extraction(*archive, gdtf.list(), staged, max_size))
            return failure(over_total(staged.max_total()));
        gdtf_writer =
            std::jthread([&] { extract_reserved(*archive, gdtf.list(), staged, max_size, nullptr, &refused_gdtf); });
    }

    // The count for the progress and the symbol definitions the reading
    // needs first come from one pass.
    ScenePrepass prepass = prepass_scene(scene);
    ImportProgressContext ctx;
    ctx.total = prepass.counts.counted;
    ctx.channel = progress;
    send_progress(progress, {"parsing", 0u, ctx.total});
    SceneReadResult read = read_scene_description(scene, ctx, std::move(prepass));
    if (read.too_many_objects)
        return failure("Cannot read XML: the scene holds more objects than the limit of " +
                       std::to_string(kMaxSceneObjects));

    // Done before the models are written, which may share the folder.
    if (gdtf_writer.joinable()) gdtf_writer.join();
    if (options.gdtf_output_dir) {
        Plan bare = bare_gdtf_entries(*archive, read.objects, gdtf, *options.gdtf_output_dir);
        extract_all(*archive, bare.list(), staged, max_size, nullptr, &refused_gdtf);
    }
    if (options.models_output_dir && !read.referenced_model_files.empty()) {
        std::vector<std::string> names(read.referenced_model_files.begin(), read.referenced_model_files.end());
        extract_models(*archive, names, *options.models_output_dir, staged, max_size, refused_models);
    }
    if (staged.over_limit()) return failure(over_total(staged.max_total()));
    MvrImportResult r;
    for (const auto& o : read.objects) {
        if (o.type == "MVRFixture") ++r.fixture_count;
        if (o.type == "MVRLayer") ++r.layer_count;
    }
    r.warnings = std::move(read.warnings);
    // Named one by one: an entry left out without a word looks like a fixture type the plan never had.
    for (const auto& entry : refused_gdtf.take()) r.warnings.push_back("GDTF file refused: " + entry);
    for (const auto& entry : refused_models.take()) r.warnings.push_back("Model file refused: " + entry);
    r.skipped_types = std::move(read.skipped_types);
    if (r.fixture_count == 0 && r.layer_count == 0) {
        r.error = "no scene objects could be reconstructed";
        return r;
    }
    r.success = true;
    r.objects = std::move(read.objects);
    r.positions = std::move(read.positions);
    if (!read.aux_elements.empty()) r.aux_elements = std::move(read.aux_elements);
    if (!read.user_data.empty()) r.user_data = std::move(read.user_data);
    return r;
}

}  // namespace

MvrImportResult import_mvr(const ImportOptions& options, const Channel* progress) {
    StagedFiles copy;
    StagedFiles staged(options.max_extracted ? options.max_extracted : kMaxExtractedTotal);
    MvrImportResult r = run(options, progress, copy, staged);
    // Every file written so far is kept, whatever the outcome, but for the
    // files of an import refused for its size: none of them is left (the
    // copy of the MVR file still is).
    if (staged.over_limit()) staged.discard();
    StagedFiles::commit_all({&copy, &staged});
    return r;
}

}  // namespace quarvine::mvr
