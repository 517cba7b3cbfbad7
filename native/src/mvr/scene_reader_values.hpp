// How the scene reader reads the texts of property elements.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "mvr/import_records.hpp"

namespace quarvine::mvr {

// An optional sign and decimal digits, fitting a signed 64-bit integer.
std::optional<std::int64_t> read_integer(std::string_view text);

// A finite decimal number ("2.5", "-1e3").
std::optional<double> read_number(std::string_view text);

// An optional "+" and decimal digits, fitting an unsigned 32-bit integer.
std::optional<std::uint32_t> read_unsigned(std::string_view text);

// A DMX address: the absolute form ("513") or "Universe.Address" ("2.1").
// Zero is returned as {0, 0}: the caller reports it as unpatched.
struct DmxAddress {
    std::uint32_t universe = 0;
    std::uint32_t address = 0;
    bool unpatched() const { return address == 0; }
};
std::optional<DmxAddress> read_dmx_address(std::string_view text);

// "x,y,Y": pieces that do not read as numbers are left out; the first three
// numbers count, nothing when fewer remain.
std::optional<importer::ImportedColor> read_color(std::string_view text);

// True for the standard's Bool forms "true" and "1" and for the word "yes"
// that older files write, in any letter case; false for anything else.
bool read_flag(std::string_view text);

}  // namespace quarvine::mvr
