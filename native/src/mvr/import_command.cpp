#include "mvr/import_command.hpp"

#include "mvr/import_mvr.hpp"

namespace quarvine::mvr {

void add_import_row(quarvine::CommandTable& table) {
    table.add({"import_mvr", Runs::async, [](CommandContext& c) {
                   QV_ARG(file_path, c.args.path("filePath"));
                   QV_ARG(gdtf_dir, c.args.optional_path("gdtfOutputDir"));
                   QV_ARG(mvr_dir, c.args.optional_path("mvrOutputDir"));
                   QV_ARG(models_dir, c.args.optional_path("modelsOutputDir"));
                   QV_ARG(channel, c.args.channel("onProgress", c.handles.channels));
                   ImportOptions options{std::move(file_path), std::move(gdtf_dir), std::move(mvr_dir),
                                         std::move(models_dir)};
                   return Answer::value(importer::to_json(import_mvr(options, &channel)));
               }});
}

}  // namespace quarvine::mvr
