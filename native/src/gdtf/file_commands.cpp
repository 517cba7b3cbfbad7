// read_gdtf_file, read_primitive_model and extract_gdtf_resources, and the
// table rows of every file command.
#include "gdtf/file_commands.hpp"

#include <algorithm>
#include <map>

#include "call/paths.hpp"
#include "common/files.hpp"
#include "json/json.hpp"
#include "zip/zip.hpp"

namespace quarvine::gdtf {

namespace fs = std::filesystem;

namespace {

// GdtfBytesResult with its data: success, data, error (null).
std::string bytes_result(std::span<const std::uint8_t> data) {
    // The record is built as plain text around the array, so the two bytes 1 and 2 give
    // {"success":true,"data":[1,2],"error":null}.
    std::string out = R"({"success":true,"data":)";
    json::append_byte_array(out, data);
    out += R"(,"error":null})";
    return out;
}

// Shared first step of read_gdtf_file and extract_gdtf_resources. The prefix tells a file that
// would not open from one whose archive structure could not be read, and both callers pass the
// text on unchanged.
Expected<zip::Archive> open_gdtf(const std::string& path) {
    auto file = zip::File::open(path);
    if (!file) return make_error("Failed to open GDTF file: " + file.error());
    // The file moves into the archive, so the returned archive does not depend on a local of this
    // function.
    auto archive = zip::Archive::open(std::move(*file));
    if (!archive) return make_error("Failed to read GDTF archive: " + archive.error());
    return archive;
}

// substr stops at the end of s, so a text shorter than the prefix compares unequal: "model" does
// not start with "models/".
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

// Goes from name to index, from index to opened entry, then to bytes. The first two steps fail
// with the same prefix, so an entry that exists but cannot be opened is also reported as not
// found.
Expected<std::string> read_gdtf_file(const std::string& gdtf_path, const std::string& file_path) {
    auto archive = open_gdtf(gdtf_path);
    if (!archive) return make_error(archive.error());
    auto index = archive->locate(file_path);
    if (!index) return make_error("File not found in GDTF: " + index.error());
    auto entry = archive->open_entry(*index);
    if (!entry) return make_error("File not found in GDTF: " + entry.error());
    // At up to 4 characters a byte, an entry of the full 64 MiB becomes about 256 MiB of JSON
    // text, which is why the limit is given to the read itself.
    auto data = archive->read(*entry, kMaxPageEntrySize);
    if (!data) return make_error("Failed to read file from GDTF: " + data.error());
    return bytes_result(*data);
}

Expected<std::string> read_primitive_model(const AppHandle* app, const std::string& name) {
    // Matches two dots anywhere, not only as a whole path part, so "a..b" is rejected as well as
    // "../b".
    if (name.find("..") != std::string::npos) return make_error("Invalid primitive model name: " + name);
    // The relative text comes first and its parts are joined one by one, so a
    // name such as "/etc/passwd" stays below the resource folder instead of
    // replacing it.
    const std::string relative = "resources/gdtf-primitives/" + name;
    // A null app and an app without a known resource folder both end as an empty base and share
    // the error below.
    std::optional<fs::path> base = app ? app->resource_dir() : std::nullopt;
    if (!base)
        return make_error("Failed to resolve primitive resource '" + name +
                          "': the installation's resource folder is unknown");
    fs::path path = *base;
    // For "/etc/passwd" the parts are resources, gdtf-primitives, etc and passwd, each appended to
    // the base. A name ending in a separator yields an empty last part, which would otherwise
    // leave a trailing separator on the path.
    for (const auto& part : fs::path(relative)) {
        if (part.empty() || part == "." || part.has_root_directory()) continue;
        path /= part;
    }
    auto read = files::read_bytes(path);
    if (read.status != files::ReadStatus::ok)
        return make_error("Failed to read primitive model '" + name + "': " + read.error);
    return bytes_result(read.bytes);
}

// Unpacks nothing to disk: one pass over the entries collects names and declared sizes, and
// extractDir hands the archive's own path back.
Expected<std::string> extract_gdtf_resources(const std::string& path) {
    auto archive = open_gdtf(path);
    if (!archive) return make_error(archive.error());
    std::vector<std::string> models, wheels;
    // What each model entry declares it holds: the reader never gives more, so the page can pass
    // over a model too large to draw before reading any of it.
    std::map<std::string, std::uint64_t> model_sizes;
    std::optional<std::string> thumbnail;
    for (std::size_t i = 0; i < archive->size(); ++i) {
        // The opened entry is dropped at once; opening it is only a check. One entry that cannot
        // be opened fails the whole command, even if it lies outside models/ and wheels/.
        if (auto opened = archive->open_entry(i); !opened)
            return make_error("Failed to read archive entry: " + opened.error());
        const zip::EntryInfo& e = archive->entry(i);
        if (starts_with(e.name, "models/") && !e.is_dir()) {
            models.push_back(e.name);
            // A name not seen before starts at 0. If two entries share a name with sizes 500 and
            // 900, the map keeps 900 whatever their order, while the models list holds the name
            // twice.
            model_sizes[e.name] = std::max(model_sizes[e.name], e.uncompressed_size);
        }
        if (starts_with(e.name, "wheels/") && !e.is_dir()) wheels.push_back(e.name);
        // Only these exact names at the archive root count. If both exist, the one later in the
        // archive wins.
        if (e.name == "thumbnail.png" || e.name == "thumbnail.svg") thumbnail = e.name;
    }
    // GdtfResourcesResult: success, extractDir, resources {models, wheels,
    // textures, thumbnail, modelSizes}, error.
    json::Writer w;
    // Writes one array as a value, so each call must directly follow the key it belongs to.
    auto names = [&](const std::vector<std::string>& list) {
        w.begin_array();
        for (const auto& n : list) w.string(n);
        w.end_array();
    };
    w.begin_object().key("success").boolean(true).key("extractDir").string(path).key("resources").begin_object();
    w.key("models");
    names(models);
    w.key("wheels");
    names(wheels);
    // The loop gathers no textures, so this array is always empty.
    w.key("textures").begin_array().end_array().key("thumbnail");
    if (thumbnail)
        w.string(*thumbnail);
    else
        w.null();
    w.key("modelSizes").begin_object();
    // The map yields each name once and in sorted order, unlike the models list, which keeps
    // archive order.
    for (const auto& [name, size] : model_sizes) w.key(name).integer(size);
    w.end_object();
    w.end_object().key("error").null().end_object();
    return w.take();
}

void add_file_rows(CommandTable& t) {
    // Both helpers are captured by value because the handlers run after this function has
    // returned.
    auto answer = [](Expected<std::string> r) { return r ? Answer::value(std::move(*r)) : Answer::error(r.error()); };
    // Every archive and folder named by the page must lie in the call's scope.
    auto refused = [](const CommandContext& c, const std::string& path,
                      std::string_view failed) -> std::optional<Answer> {
        // An admitted path gives nullopt and the handler goes on; a refusal gives the finished
        // answer, opened by the caller's prefix.
        if (auto a = admit_path(c.handles, path); !a) return Answer::error(std::string(failed) + a.error());
        return std::nullopt;
    };
    t.add({"read_gdtf_file", Runs::async, [answer, refused](CommandContext& c) {
               QV_ARG(gdtf_path, c.args.path("gdtfPath"));
               // Taken as text rather than as a path, since it names an entry inside the archive
               // and not a file on disk.
               QV_ARG(file_path, c.args.text("filePath"));
               if (auto r = refused(c, gdtf_path, "Failed to open GDTF file: ")) return *r;
               return answer(read_gdtf_file(gdtf_path, file_path));
           }});
    // There is no scope check in this row: the page gives a name, which read_primitive_model joins
    // below the resource folder.
    t.add({"read_primitive_model", Runs::async, [answer](CommandContext& c) {
               QV_ARG(name, c.args.path("name"));
               return answer(read_primitive_model(c.handles.app.get(), name));
           }});
    t.add({"extract_gdtf_resources", Runs::async, [answer, refused](CommandContext& c) {
               QV_ARG(path, c.args.path("path"));
               if (auto r = refused(c, path, "Failed to open GDTF file: ")) return *r;
               return answer(extract_gdtf_resources(path));
           }});
    t.add({"resolve_gdtf_specs", Runs::sync, [refused](CommandContext& c) {
               QV_ARG(dir, c.args.path("dir"));
               QV_ARG(specs, c.args.text_list("specs"));
               if (auto r = refused(c, dir, "")) return *r;
               return Answer::value(resolve_gdtf_specs(dir, specs));
           }});
    // The layout lies in "<rootPath>/QUARVINE_data": that folder is what the
    // scope must hold (the stored data folder, or one the user chose).
    t.add({"check_data_directory_structure", Runs::sync, [](CommandContext& c) {
               QV_ARG(root_path, c.args.path("rootPath"));
               // A refusal is answered as a value holding a failure record, not as an error, so
               // the page reads it like any other result of this command.
               if (auto a = admit_path(c.handles, data_folder_of(root_path)); !a)
                   return Answer::value(data_directory_failure(a.error()));
               return Answer::value(check_data_directory_structure(root_path));
           }});
    t.add({"create_data_directory_structure", Runs::sync, [](CommandContext& c) {
               QV_ARG(root_path, c.args.path("rootPath"));
               // Must come before the call below, so that a refused root leaves the disk
               // untouched.
               if (auto a = admit_path(c.handles, data_folder_of(root_path)); !a)
                   return Answer::value(data_directory_failure(a.error()));
               return Answer::value(create_data_directory_structure(root_path));
           }});
}

}  // namespace quarvine::gdtf
