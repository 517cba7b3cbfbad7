// The catalogue and capability JSON files, compiled in by the build
// (data/*.json -> embedded_data.cpp).
#pragma once

namespace quarvine::acl::data {

extern const char* const catalogues_json;
extern const char* const capabilities_json;

}  // namespace quarvine::acl::data
