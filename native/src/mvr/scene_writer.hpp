// Writes a ShowData as the text of GeneralSceneDescription.xml (MVR 1.6).
//
// Plain string formatting with a fixed layout: every line ends with LF and is
// indented with spaces by a fixed scheme, every value is escaped here. The
// element kinds, the order of their children and the numbers' forms follow
// the MVR 1.6 schema, so other readers validate what we write:
//   - the root names its provider and providerVersion;
//   - classes and positions stand directly in AUXData;
//   - Geometries is always written for trusses, supports, scene objects,
//     focus points, video screens and projectors, ChildList for group
//     objects and Projections for projectors (empty when there is nothing to
//     list);
//   - fixtures always carry UnitNumber; the other kinds that MVR numbers
//     carry FixtureID and FixtureIDNumeric, supports a ChainLength;
//   - every Matrix is four groups of three numbers; an empty matrix is left
//     out (absent means identity);
//   - booleans are written true/false;
//   - a layer below the top level is written as a group object, since a
//     ChildList cannot hold layers;
//   - an address that does not name a DMX channel (universe 0, or an
//     absolute number past 32 bits) is left out.
// Objects that MVR cannot hold where they stand (a kind it does not know, a
// top-level object other than a layer, a child of a focus point) are left
// out with their subtree, and their types are reported.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mvr/show_data.hpp"

namespace quarvine::mvr {

// A model file of an object with its optional placement.
struct GeometryRef {
    std::string file_name;
    std::optional<std::string> matrix;
};

struct SceneDescription {
    std::string text;
    // The type of every object left out (each subtree's objects included),
    // each type once, in the order first met.
    std::vector<std::string> skipped_types;
};

// The whole document.
SceneDescription write_scene(const ShowData& show);
std::string write_scene_description(const ShowData& show);

// Replaces & < > " ' by their entities in one pass and drops the characters
// XML 1.0 cannot hold (control characters other than tab, LF and CR, and
// U+FFFE/U+FFFF). Other characters pass unchanged.
std::string xml_escape(std::string_view value);

// One element of its kind at `indent` spaces, each line ending with LF.
std::string write_layer(const MvrData& layer, std::size_t indent);
// A ChildList with its children, or empty text for an empty list.
std::string write_child_list(const std::vector<MvrData>& children, std::size_t indent);
std::string write_fixture(const MvrData& fixture, std::size_t indent);
// The Classing line, or empty text when the value is absent or empty.
std::string classing_line(const std::optional<std::string>& classing, std::size_t indent);
// The Geometries block of an object, or empty text when it references no file.
std::string write_geometries(const MvrData& object, std::size_t indent);
// The parts with a file name, each carrying its matrix when that is set.
std::vector<GeometryRef> collect_geometry_refs(const std::vector<GeometryPart>& parts);

// A matrix text in MVR's form, four groups of three numbers: a text of four
// groups of at least three finite numbers keeps the first three of each group
// (so "{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}" becomes "{1,0,0}{0,1,0}{0,0,1}
// {0,0,0}"), each number as written when the schema takes that form and in
// its shortest plain form otherwise. A text that does not read as a matrix is
// returned unchanged.
std::string mvr_matrix_text(std::string_view text);

// The shortest decimal text that reads back as the same double, without
// exponent and, for a whole number, without a decimal point ("1", "-0").
std::string format_plain_number(double value);

}  // namespace quarvine::mvr
