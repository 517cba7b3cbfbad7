#include "mvr/export_command.hpp"

#include "call/paths.hpp"
#include "mvr/export_mvr.hpp"

namespace quarvine::mvr {

void add_export_row(CommandTable& table) {
    table.add({"export_mvr", Runs::async, [](CommandContext& c) {
                   QV_ARG(show_json, c.args.text("showJson"));
                   QV_ARG(output_path, c.args.path("outputPath"));
                   QV_ARG(files, c.args.list("filesToEmbed", read_embed_entry));
                   if (auto a = admit_path(c.handles, output_path); !a) {
                       MvrExportResult refused;
                       refused.error = "Failed to write MVR file: " + a.error();
                       return Answer::value(to_json(refused));
                   }
                   // A file the page may not read is not read: an empty path
                   // opens nothing, so it is listed as missing where it stands.
                   for (auto& f : files)
                       if (!admit_path(c.handles, f.source_path)) f.source_path.clear();
                   return Answer::value(to_json(export_mvr(show_json, output_path, files)));
               }});
}

}  // namespace quarvine::mvr
