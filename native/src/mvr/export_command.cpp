#include "mvr/export_command.hpp"

#include "mvr/export_mvr.hpp"

namespace quarvine::mvr {

void add_export_row(CommandTable& table) {
    table.add({"export_mvr", Runs::async, [](CommandContext& c) {
                   QV_ARG(show_json, c.args.text("showJson"));
                   QV_ARG(output_path, c.args.path("outputPath"));
                   QV_ARG(files, c.args.list("filesToEmbed", read_embed_entry));
                   return Answer::value(to_json(export_mvr(show_json, output_path, files)));
               }});
}

}  // namespace quarvine::mvr
