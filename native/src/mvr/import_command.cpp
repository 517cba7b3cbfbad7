#include "mvr/import_command.hpp"

#include "call/paths.hpp"
#include "common/allocator.hpp"
#include "mvr/import_mvr.hpp"

namespace quarvine::mvr {

namespace {

// An answer this large comes from a scene whose reading made and freed many
// times as much; a smaller import leaves too little behind to be worth the
// walk over every arena.
constexpr std::size_t kReleaseAfterAnswer = 256 * 1024;

}  // namespace

void add_import_row(quarvine::CommandTable& table) {
    table.add({"import_mvr", Runs::async, [](CommandContext& c) {
                   QV_ARG(file_path, c.args.path("filePath"));
                   QV_ARG(gdtf_dir, c.args.optional_path("gdtfOutputDir"));
                   QV_ARG(mvr_dir, c.args.optional_path("mvrOutputDir"));
                   QV_ARG(models_dir, c.args.optional_path("modelsOutputDir"));
                   QV_ARG(channel, c.args.channel("onProgress", c.handles.channels));
                   // The archive is a file the user picked (or one of the data
                   // folder); what it holds goes into the data folder only.
                   auto refused = [](std::string text) {
                       importer::MvrImportResult r;
                       r.error = std::move(text);
                       return Answer::value(importer::to_json(r));
                   };
                   if (auto a = admit_path(c.handles, file_path); !a) return refused("Cannot read file: " + a.error());
                   for (const auto* dir : {&gdtf_dir, &mvr_dir, &models_dir})
                       if (*dir)
                           if (auto a = admit_path(c.handles, **dir); !a)
                               return refused("Cannot extract files: " + a.error());
                   ImportOptions options{std::move(file_path), std::move(gdtf_dir), std::move(mvr_dir),
                                         std::move(models_dir)};
                   std::string answer = importer::to_json(import_mvr(options, &channel));
                   // What the import freed inside the arenas of its worker and
                   // of the threads that extracted its files is given back, so
                   // an import on another worker does not add its peak to it.
                   if (answer.size() >= kReleaseAfterAnswer) common::release_free_memory();
                   return Answer::value(std::move(answer));
               }});
}

}  // namespace quarvine::mvr
