// The command table: each area that owns command bodies adds its rows through
// one function, called here in table order.
#include "announcements/feed.hpp"
#include "app/commands.hpp"
#include "call/table.hpp"
#include "gdtf/file_commands.hpp"
#include "gdtf/parse_command.hpp"
#include "keyring/keyring.hpp"
#include "local/rows.hpp"
#include "mvr/export_command.hpp"
#include "mvr/import_command.hpp"
#include "share/commands.hpp"
#include "shell/data_folder.hpp"

namespace quarvine::app {

namespace {

CommandTable build_table() {
    CommandTable t;
    local::add_local_rows(t);        // greet ... copy_3d_asset, select_directory
    shell::add_data_folder_row(t);   // allow_data_folder
    gdtf::add_parse_row(t);          // parse_gdtf_file
    gdtf::add_file_rows(t);          // read_gdtf_file ... create_data_directory_structure
    mvr::add_import_row(t);          // import_mvr
    mvr::add_export_row(t);          // export_mvr
    share::add_share_rows(t);        // gdtf_login ... test_gdtf_connection
    keyring::add_keyring_rows(t);    // read_share_password, write_share_password
    announcements::add_feed_row(t);  // announcement_feed_url
    return t;
}

}  // namespace

const CommandTable& command_table() {
    static const CommandTable table = build_table();
    return table;
}

std::vector<std::string> command_names() {
    std::vector<std::string> out;
    for (const auto& row : command_table().rows()) out.emplace_back(row.name);
    return out;
}

bool dispatch_command(CommandCall&& call) {
    const CommandRow* row = command_table().find(call.name);
    if (!row) return false;
    if (row->runs == Runs::sync || !call.handles.runtime) {
        run_command(*row, call);
    } else {
        // The task needs no hold on the pool it runs on; holding one would
        // let its owner's last reference end on a worker, which cannot join
        // itself.
        auto runtime = std::move(call.handles.runtime);
        runtime->spawn([row, c = std::move(call)]() mutable { run_command(*row, c); });
    }
    return true;
}

}  // namespace quarvine::app
