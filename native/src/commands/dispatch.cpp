/*
 * Holds the command table and runs incoming calls against it. The table is built once, on first
 * use: the rows defined here come first, then those that the compiled-in areas append. A call is
 * matched to a row by name and runs either on the calling thread or as a task on the runtime.
 * Either way the row's handler reads its arguments through an ArgReader and returns an Answer,
 * which is passed to the call's responder as a resolve or a reject.
 */
#include "commands/local.hpp"
#include "commands/table.hpp"

// Each area that owns command bodies adds its rows through one function; the
// calls below keep the table's order. The build defines QV_HAVE_* for the
// areas present in the tree.
#ifdef QV_HAVE_FOLDER_PICKER
#include "shell/folder_picker.hpp"
#endif
#ifdef QV_HAVE_DATA_FOLDER_GRANT
#include "shell/data_folder.hpp"
#endif
#ifdef QV_HAVE_GDTF_PARSE
#include "gdtf/parse_command.hpp"
#endif
#ifdef QV_HAVE_GDTF_FILES
#include "gdtf/file_commands.hpp"
#endif
#ifdef QV_HAVE_MVR_IMPORT
#include "mvr/import_command.hpp"
#endif
#ifdef QV_HAVE_MVR_EXPORT
#include "mvr/export_command.hpp"
#endif
#ifdef QV_HAVE_SHARE
#include "share/commands.hpp"
#endif
#ifdef QV_HAVE_KEYRING
#include "keyring/keyring.hpp"
#endif
#ifdef QV_HAVE_ANNOUNCEMENTS
#include "announcements/feed.hpp"
#endif

namespace quarvine {

namespace {

// A good answer's json is passed on as it is, because the handler has already made it JSON. An
// error holds plain text, so it is quoted here: the text not found reaches reject as "not found",
// with the quotes. Handlers must therefore not quote their error texts themselves.
void answer(Responder& responder, Answer a) {
    if (a.ok)
        responder.resolve(std::move(a.json));
    else
        responder.reject(json::quote(a.json));
}

// Shared by the direct and the spawned path. The ArgReader copies the name but keeps a reference
// to call.payload, so the call has to outlive the handler.
void run_row(const CommandRow& row, CommandCall& call) {
    CommandContext ctx{call.name, ArgReader(call.name, call.payload), call.handles};
    answer(*call.responder, row.handler(ctx));
}

// Row order is the order of the pushes and of the add_ calls below, and command_names() reports it
// unchanged. Names should stay unique: the lookup stops at the first match, so a later row with
// the same name would never run. The rows written out here are all Runs::sync.
std::vector<CommandRow> build_table() {
    std::vector<CommandRow> t;
    t.push_back({"greet", Runs::sync, [](CommandContext& c) {
                     QV_ARG(name, c.args.text("name"));
                     // greet() gives plain text, so it is quoted to become a JSON string.
                     return Answer::value(json::quote(local::greet(name)));
                 }});
    t.push_back({"read_show_index", Runs::sync, [](CommandContext& c) {
                     QV_ARG(index_path, c.args.text("indexPath"));
                     auto r = local::read_show_index(index_path);
                     // The result goes to Answer::value without the quoting that greet needs. It
                     // can be moved out because r is not used again.
                     return r ? Answer::value(std::move(*r)) : Answer::error(r.error());
                 }});
    t.push_back({"write_show_index", Runs::sync, [](CommandContext& c) {
                     QV_ARG(index_path, c.args.text("indexPath"));
                     QV_ARG(content, c.args.text("content"));
                     auto r = local::write_show_index(index_path, content);
                     // Success has nothing to report beyond having worked, so it answers null; a
                     // failure carries the text from r.error().
                     return r ? Answer::null() : Answer::error(r.error());
                 }});
    t.push_back({"check_file_exists", Runs::sync, [](CommandContext& c) {
                     QV_ARG(path, c.args.text("path"));
                     return Answer::value(local::check_file_exists(path));
                 }});
    t.push_back({"open_external_url", Runs::sync, [](CommandContext& c) {
                     QV_ARG(url, c.args.text("url"));
                     auto r = local::open_external_url(url);
                     return r ? Answer::null() : Answer::error(r.error());
                 }});
    t.push_back({"read_user_library", Runs::sync, [](CommandContext& c) {
                     QV_ARG(path, c.args.text("path"));
                     // There is no error branch here: whatever the local function returns becomes
                     // the value of the answer.
                     return Answer::value(local::read_user_library(path));
                 }});
    t.push_back({"write_user_library", Runs::sync, [](CommandContext& c) {
                     QV_ARG(path, c.args.text("path"));
                     QV_ARG(content, c.args.text("content"));
                     return Answer::value(local::write_user_library(path, content));
                 }});
    t.push_back({"read_settings_file", Runs::sync, [](CommandContext& c) {
                     QV_ARG(path, c.args.text("path"));
                     return Answer::value(local::read_settings_file(path));
                 }});
    t.push_back({"write_settings_file", Runs::sync, [](CommandContext& c) {
                     QV_ARG(path, c.args.text("path"));
                     QV_ARG(content, c.args.text("content"));
                     return Answer::value(local::write_settings_file(path, content));
                 }});
    t.push_back({"read_cached_mesh", Runs::sync, [](CommandContext& c) {
                     QV_ARG(data_dir, c.args.text("dataDir"));
                     QV_ARG(source_path, c.args.text("sourcePath"));
                     QV_ARG(cache_key, c.args.text("cacheKey"));
                     return Answer::value(local::read_cached_mesh(data_dir, source_path, cache_key));
                 }});
    t.push_back({"write_cached_mesh", Runs::sync, [](CommandContext& c) {
                     QV_ARG(data_dir, c.args.text("dataDir"));
                     QV_ARG(source_path, c.args.text("sourcePath"));
                     QV_ARG(cache_key, c.args.text("cacheKey"));
                     // The mesh is binary, so it is read as a byte vector and not as text.
                     QV_ARG(data, c.args.bytes("data"));
                     return Answer::value(local::write_cached_mesh(data_dir, source_path, cache_key, data));
                 }});
    t.push_back({"copy_3d_asset", Runs::sync, [](CommandContext& c) {
                     QV_ARG(source_path, c.args.text("sourcePath"));
                     QV_ARG(data_dir, c.args.text("dataDir"));
                     return Answer::value(local::copy_3d_asset(source_path, data_dir));
                 }});
#ifdef QV_HAVE_FOLDER_PICKER
    shell::add_folder_picker_row(t);  // select_directory
#endif
#ifdef QV_HAVE_DATA_FOLDER_GRANT
    shell::add_data_folder_row(t);  // allow_data_folder
#endif
#ifdef QV_HAVE_GDTF_PARSE
    gdtf::add_parse_row(t);  // parse_gdtf_file
#endif
#ifdef QV_HAVE_GDTF_FILES
    gdtf::add_file_rows(t);  // read_gdtf_file ... create_data_directory_structure
#endif
#ifdef QV_HAVE_MVR_IMPORT
    mvr::add_import_row(t);  // import_mvr
#endif
#ifdef QV_HAVE_MVR_EXPORT
    mvr::add_export_row(t);  // export_mvr
#endif
#ifdef QV_HAVE_SHARE
    share::add_share_rows(t);  // gdtf_login ... test_gdtf_connection
#endif
#ifdef QV_HAVE_KEYRING
    keyring::add_keyring_rows(t);  // read_share_password, write_share_password
#endif
#ifdef QV_HAVE_ANNOUNCEMENTS
    announcements::add_feed_row(t);  // announcement_feed_url
#endif
    return t;
}

}  // namespace

const std::vector<CommandRow>& command_table() {
    // A function-local static is initialised once, even if several threads arrive together. The
    // vector is const and lives until the program exits, so pointers to its rows stay valid, which
    // the spawned task in dispatch_command() depends on.
    static const std::vector<CommandRow> table = build_table();
    return table;
}

std::vector<std::string> command_names() {
    std::vector<std::string> out;
    for (const auto& row : command_table()) out.emplace_back(row.name);
    return out;
}

// False means that no row has this name; the call has then not been moved from or answered, so the
// caller still has its responder. True means only that a row was found: the command may have
// failed, or may still be running on the runtime.
bool dispatch_command(CommandCall&& call) {
    const auto& table = command_table();
    const CommandRow* row = nullptr;
    for (const auto& r : table)
        if (r.name == call.name) {
            row = &r;
            break;
        }
    if (!row) return false;
    // Without a runtime there is nowhere to spawn, so even rows that are not Runs::sync run here
    // and block the caller until they finish.
    if (row->runs == Runs::sync || !call.handles.runtime) {
        run_row(*row, call);
    } else {
        // Copied out first, because the next statement moves the whole call, handles included,
        // into the task.
        auto runtime = call.handles.runtime;
        // The task owns the call, since the caller's object may be gone before it runs; the row
        // pointer is captured by value and points into the static table. The lambda is mutable
        // because run_row() takes the call by non-const reference.
        runtime->spawn([row, c = std::move(call)]() mutable { run_row(*row, c); });
    }
    return true;
}

}  // namespace quarvine
