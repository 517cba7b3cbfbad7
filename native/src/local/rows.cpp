/*
 * Registers the local-data commands as table rows, joining the page's named arguments to the
 * functions that do the work. A handler reads its arguments, has the paths it was given admitted
 * against the call's handles, and only then calls the body, so a refused path is never opened.
 * Refusals come back in two forms: some commands answer with an error, others with a normal value
 * whose JSON says success is false. A row has to keep the form its body uses for its own failures,
 * or the page would need to handle both.
 */
#include "local/rows.hpp"

#include "call/paths.hpp"
#include "json/json.hpp"
#include "local/local.hpp"

namespace quarvine::local {

namespace {

// The library and settings commands keep their place rule's own texts; a
// path that passes it must still lie in the call's scope.
template <class Validate>
std::optional<std::string> refusal(const CommandContext& c, const std::string& path, Validate validate,
                                   std::string_view failed) {
    // The place rule runs first, so its text reaches the page without a prefix, while a scope
    // refusal gets the command's own "Failed to ..." in front. An empty result means the call may
    // go on.
    if (auto placed = validate(path); !placed) return text_failure(placed.error());
    if (auto admitted = admit_path(c.handles, path); !admitted)
        return text_failure(std::string(failed) + admitted.error());
    return std::nullopt;
}

// Gives the settings rule the same result type as the library rule. The path itself is not used by
// refusal, which looks only at success or error; the settings bodies check the place again with
// links resolved.
Expected<std::filesystem::path> settings_place(const std::string& path) {
    auto placed = validate_settings_path(path);
    if (!placed) return Error{placed.error()};
    return std::filesystem::path(*placed);
}

// AssetCopyResult's failure.
std::string copy_refused(const std::string& error) {
    // The prefix is added here, so callers pass the bare error. A failure still carries
    // relative_path, as an empty string and not null.
    json::Writer out;
    return out.begin_object()
        .key("success")
        .boolean(false)
        .key("relative_path")
        .string("")
        .key("error")
        .string("Failed to copy asset: " + error)
        .end_object()
        .take();
}

}  // namespace

void add_local_rows(CommandTable& t) {
    t.add({"greet", Runs::sync, [](CommandContext& c) {
               QV_ARG(name, c.args.text("name"));
               return Answer::value(json::quote(greet(name)));
           }});
    t.add({"read_show_index", Runs::sync, [](CommandContext& c) {
               QV_ARG(index_path, c.args.path("indexPath"));
               // Uses the same prefix as the body's own read failure, so the page sees one wording
               // for both.
               if (auto a = admit_path(c.handles, index_path); !a)
                   return Answer::error("Failed to read show index: " + a.error());
               auto r = read_show_index(index_path);
               // The body has already quoted the index as JSON text; quoting it again here would
               // hand the page a doubly encoded string.
               return r ? Answer::value(std::move(*r)) : Answer::error(r.error());
           }});
    // The shared files' writes run on a worker: one may wait for another
    // window's write of the same folder to finish.
    t.add({"write_show_index", Runs::async, [](CommandContext& c) {
               QV_ARG(index_path, c.args.path("indexPath"));
               QV_ARG(content, c.args.text("content"));
               // An absent basis is passed on as empty, which leaves out the comparison with the
               // text the page read earlier.
               QV_ARG(basis, c.args.optional_text("basis"));
               if (auto a = admit_path(c.handles, index_path); !a)
                   return Answer::error("Failed to write show index: " + a.error());
               auto r = write_show_index(index_path, content, basis);
               return r ? Answer::null() : Answer::error(r.error());
           }});
    t.add({"check_file_exists", Runs::sync, [](CommandContext& c) {
               QV_ARG(path, c.args.path("path"));
               // A path out of scope is an error, not {"exists":false}, so the page can tell "may
               // not look" from "not there".
               if (auto a = admit_path(c.handles, path); !a) return Answer::error(a.error());
               return Answer::value(check_file_exists(path));
           }});
    t.add({"open_external_url", Runs::sync, [](CommandContext& c) {
               QV_ARG(url, c.args.text("url"));
               // No path is involved, so nothing is admitted here; the body itself limits which
               // link schemes are opened.
               auto r = open_external_url(url);
               return r ? Answer::null() : Answer::error(r.error());
           }});
    t.add({"read_user_library", Runs::sync, [](CommandContext& c) {
               QV_ARG(path, c.args.path("path"));
               // The refusal is already a finished {error, success: false} text, so it goes out as
               // a value, just like a failed read.
               if (auto refused = refusal(c, path, validate_library_path, "Failed to read library: "))
                   return Answer::value(std::move(*refused));
               return Answer::value(read_user_library(path));
           }});
    t.add({"write_user_library", Runs::async, [](CommandContext& c) {
               QV_ARG(path, c.args.path("path"));
               QV_ARG(content, c.args.text("content"));
               QV_ARG(basis, c.args.optional_text("basis"));
               if (auto refused = refusal(c, path, validate_library_path, "Failed to write library: "))
                   return Answer::value(std::move(*refused));
               return Answer::value(write_user_library(path, content, basis));
           }});
    t.add({"read_settings_file", Runs::sync, [](CommandContext& c) {
               QV_ARG(path, c.args.path("path"));
               // Takes settings_place instead of validate_library_path; otherwise this row follows
               // the same steps as the library read.
               if (auto refused = refusal(c, path, settings_place, "Failed to read settings file: "))
                   return Answer::value(std::move(*refused));
               return Answer::value(read_settings_file(path));
           }});
    t.add({"write_settings_file", Runs::async, [](CommandContext& c) {
               QV_ARG(path, c.args.path("path"));
               QV_ARG(content, c.args.text("content"));
               QV_ARG(basis, c.args.optional_text("basis"));
               if (auto refused = refusal(c, path, settings_place, "Failed to write settings file: "))
                   return Answer::value(std::move(*refused));
               return Answer::value(write_settings_file(path, content, basis));
           }});
    // The cache entry lies in the data folder; the source is only looked at
    // (its time and size), and only where the page may look.
    t.add({"read_cached_mesh", Runs::async, [](CommandContext& c) {
               QV_ARG(data_dir, c.args.path("dataDir"));
               QV_ARG(source_path, c.args.path("sourcePath"));
               QV_ARG(cache_key, c.args.text("cacheKey"));
               // Checks the exact entry file, not just the data folder, and then the source; the
               // first refusal ends the call. A refusal is an error here, whereas a missing source
               // or a stale entry is the value {"hit":false}.
               for (const auto& p : {mesh_cache_path(data_dir, cache_key), source_path})
                   if (auto a = admit_path(c.handles, p); !a) return Answer::error(a.error());
               return Answer::value(read_cached_mesh(data_dir, source_path, cache_key));
           }});
    t.add({"write_cached_mesh", Runs::async, [](CommandContext& c) {
               QV_ARG(data_dir, c.args.path("dataDir"));
               QV_ARG(source_path, c.args.path("sourcePath"));
               QV_ARG(cache_key, c.args.text("cacheKey"));
               QV_ARG(data, c.args.bytes("data"));
               // Same two checks as the read, but a refusal is a value in the shape of the write's
               // other failures.
               for (const auto& p : {mesh_cache_path(data_dir, cache_key), source_path})
                   if (auto a = admit_path(c.handles, p); !a) return Answer::value(mesh_write_failure(a.error()));
               return Answer::value(write_cached_mesh(data_dir, source_path, cache_key, data));
           }});
    // The source is a file the user picked or one of the data folder (a
    // model copied before); the copy goes into the data folder's "3d files".
    t.add({"copy_3d_asset", Runs::async, [](CommandContext& c) {
               QV_ARG(source_path, c.args.path("sourcePath"));
               QV_ARG(data_dir, c.args.path("dataDir"));
               // The source is checked before the target, so if both are refused the page hears
               // about the source.
               auto source = admit_path(c.handles, source_path);
               if (!source) return Answer::value(copy_refused(source.error()));
               // The target checked is the "3d files" folder inside data_dir, not data_dir itself.
               if (auto target = admit_path(c.handles, copy_target_folder(data_dir)); !target)
                   return Answer::value(copy_refused(target.error()));
               return Answer::value(copy_3d_asset(source_path, data_dir));
           }});
    t.add({"select_directory", Runs::async, [](CommandContext& c) {
               // This blocks until the dialog has been answered, so it must not become a sync row.
               // Without an app the pointer is null and the result is "nothing chosen".
               auto chosen = select_directory(c.handles.app.get());
               if (!chosen) return Answer::error(chosen.error());
               // The first star opens the Expected, the second the optional inside it. A cancelled
               // dialog therefore answers null, a chosen folder its quoted path, and only a failed
               // wait an error.
               return *chosen ? Answer::value(json::quote(**chosen)) : Answer::null();
           }});
}

}  // namespace quarvine::local
