// The scene reader: GeneralSceneDescription.xml into flat object records.
// It never fails: malformed XML ends the reading with a warning and what was
// read so far is returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mvr/import_progress.hpp"
#include "mvr/import_records.hpp"
#include "mvr/symbols.hpp"

namespace quarvine::mvr {

// The most objects one scene may hold (layers and classes included). The
// largest real shows hold about 2,000; every object costs a few hundred bytes
// in the answer, so without a bound a small compressed scene of tiny elements
// (`<Fixture/>`, ten bytes each) would make an answer of gigabytes.
inline constexpr std::size_t kMaxSceneObjects = 50000;

struct SceneReadResult {
    std::vector<importer::MvrImportObject> objects;  // children before their parents
    std::vector<importer::PositionEntry> positions;
    std::vector<std::string> warnings;
    std::vector<std::string> skipped_types;
    std::set<std::string> referenced_model_files;
    std::vector<KeptElement> aux_elements;  // AUXData's Symdef and MappingDefinition elements
    std::vector<KeptElement> user_data;     // UserData's Data elements
    // The reading stopped at kMaxSceneObjects; the import refuses the scene.
    bool too_many_objects = false;
};

// `capacity` is how many objects to make room for at once (the count of
// count_scene), so a scene of thousands of objects is not moved around while
// its list grows.
SceneReadResult read_scene_description(std::string_view xml, ImportProgressContext& progress, std::size_t capacity = 0);

struct SceneCounts {
    std::uint32_t counted = 0;  // the progress total: counted kinds only
    std::size_t objects = 0;    // every object element
};

// The objects outside symbol definitions; a parse error ends the count
// silently.
SceneCounts count_scene(std::string_view xml);

// What the import needs to know before the reading, from one pass: the
// counts and the symbol definitions (each as its own pass would find them).
struct ScenePrepass {
    SceneCounts counts;
    SymdefTable symdefs;
};
ScenePrepass prepass_scene(std::string_view xml);

// The reading with what prepass_scene found in the same text; room is made
// for the objects it counted.
SceneReadResult read_scene_description(std::string_view xml, ImportProgressContext& progress, ScenePrepass prepass);
// The counted objects, for the progress total.
std::uint32_t count_scene_objects(std::string_view xml);

// The object type an element opens ("Fixture" gives "MVRFixture"), or empty.
std::string_view object_kind(std::string_view element);

}  // namespace quarvine::mvr
