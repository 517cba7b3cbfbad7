// The fixture summary (`GdtfDescriptionJson`) that the web UI builds fixture
// types from: compact JSON, every object's keys in ascending byte order.
#pragma once

#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "gdtf/description.hpp"

namespace quarvine::gdtf {

// The summary of a fixture type that has been read. Cannot fail.
std::string build_summary(const FixtureType& fixture);

// Reads description.xml and summarises it; a reading failure gives
// "Failed to parse GDTF XML: {}".
Expected<std::string> gdtf_description_to_json(std::string_view description);

}  // namespace quarvine::gdtf
