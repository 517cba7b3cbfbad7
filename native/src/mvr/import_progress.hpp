// Progress of one import: the counted scene objects finished so far, sent on
// the page's channel for the first object, every 25th and the last.
#pragma once

#include <cstdint>
#include <string_view>

#include "call/call.hpp"
#include "mvr/import_records.hpp"

namespace quarvine::mvr {

// The kinds the progress display counts: fixtures, trusses, supports, scene
// objects and groups.
bool is_counted_kind(std::string_view type);

struct ImportProgressContext {
    std::uint32_t counter = 0;
    std::uint32_t total = 0;
    const Channel* channel = nullptr;  // none: nothing is sent
};

void send_progress(const Channel* channel, const importer::MvrImportProgress& message);

// The tick for one emitted object of kind `type`.
void send_import_progress(ImportProgressContext& ctx, std::string_view type);

}  // namespace quarvine::mvr
