/*
 * Counts scene objects in the caller's context and thins the parsing messages sent to the page's
 * channel, so large scenes do not flood it.
 */
#include "mvr/import_progress.hpp"

namespace quarvine::mvr {

bool is_counted_kind(std::string_view type) {
    return type == "MVRFixture" || type == "MVRTruss" || type == "MVRSupport" || type == "MVRSceneObject" ||
           type == "MVRGroupObject";
}

void send_progress(const Channel* channel, const importer::MvrImportProgress& message) {
    if (channel) channel->send(importer::to_json(message));
}

void send_import_progress(ImportProgressContext& ctx, std::string_view type) {
    if (!is_counted_kind(type)) return;
    std::uint32_t c = ++ctx.counter;
    if (ctx.total == 0) return;
    // A total of 60 sends at 1, 25, 50 and 60.
    if (c == 1 || c % 25 == 0 || c == ctx.total) send_progress(ctx.channel, {"parsing", c, ctx.total});
}

}  // namespace quarvine::mvr
