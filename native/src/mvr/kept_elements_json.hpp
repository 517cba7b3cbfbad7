// The JSON form of kept elements (mvr/kept_elements.hpp), apart so that the
// records' users need not see the JSON reader.
#pragma once

#include <type_traits>

#include "json/reader.hpp"
#include "mvr/kept_elements.hpp"

namespace quarvine::mvr {

const json::Record<KeptAttribute>& json_record(std::type_identity<KeptAttribute>);
const json::Record<KeptElement>& json_record(std::type_identity<KeptElement>);

}  // namespace quarvine::mvr
