// Writes a ShowData as the text of GeneralSceneDescription.xml (MVR 1.6).
//
// Plain string formatting with a fixed layout: every line ends with LF and is
// indented with spaces by a fixed scheme, every value is escaped here. The
// element kinds, the order of their children and the numbers' forms follow
// the MVR 1.6 schema, so other readers validate what we write:
//   - the root names its provider and providerVersion;
//   - positions stand directly in AUXData;
//   - Geometries is always written for trusses, supports, scene objects and
//     focus points, and ChildList for group objects (empty when there is
//     nothing to list);
//   - fixtures always carry UnitNumber; trusses, supports and scene objects
//     carry FixtureID and FixtureIDNumeric, supports a ChainLength;
//   - booleans are written true/false;
//   - an empty matrix is left out (absent means identity);
//   - a layer below the top level is written as a group object, since a
//     ChildList cannot hold layers;
//   - an address that does not name a DMX channel (universe 0, or an
//     absolute number past 32 bits) is left out.
// Object kinds other than layers, groups, trusses, supports, scene objects,
// focus points and fixtures are left out with their subtree.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mvr/show_data.hpp"

namespace quarvine::mvr {

// A model file of a truss or scene object with its optional placement.
struct GeometryRef {
    std::string file_name;
    std::optional<std::string> matrix;
};

// The whole document.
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
// The Geometries block of a truss or scene object, or empty text when it
// references no file.
std::string write_geometries(const MvrData& object, std::size_t indent);
// The parts with a file name, each carrying its matrix when that is set.
std::vector<GeometryRef> collect_geometry_refs(const std::vector<GeometryPart>& parts);

// The shortest decimal text that reads back as the same double, without
// exponent and, for a whole number, without a decimal point ("1", "-0").
std::string format_plain_number(double value);

}  // namespace quarvine::mvr
