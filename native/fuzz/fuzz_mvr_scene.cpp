// The scene reader on arbitrary text: it must end without a crash, a leak or
// an unbounded result, and keep its own guarantees.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "mvr/scene_reader.hpp"

using namespace quarvine::mvr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view xml(reinterpret_cast<const char*>(data), size);
    std::uint32_t total = count_scene_objects(xml);
    ImportProgressContext ctx;
    ctx.total = total;
    SceneReadResult r = read_scene_description(xml, ctx);
    if (ctx.counter > total) std::abort();  // the count pass sees every counted object
    for (const auto& o : r.objects) {
        if (o.id.empty() || o.matrix.empty() || object_kind(o.type.substr(3)) != o.type) std::abort();
        if (o.geometry_file.has_value() != !o.geometries.empty()) std::abort();
    }
    // The answer is bounded whatever the input.
    if (r.objects.size() > kMaxSceneObjects) std::abort();
    std::set<std::string_view> skipped(r.skipped_types.begin(), r.skipped_types.end());
    if (skipped.size() != r.skipped_types.size()) std::abort();
    return 0;
}
