// parse_gdtf_file through the dispatcher, on real archives written to disk:
// each failing step's text, and the result record.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "harness.hpp"
#include "zip/zip.hpp"

namespace zip = quarvine::zip;
using quarvine::testing::Harness;
using quarvine::testing::TempDir;
using quarvine::testing::write_file;

namespace {

// The length comes from the view, so zero bytes inside a std::string, as in the UTF-16 case below,
// are kept.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// An archive of DEFLATE entries, written by the project's writer.
std::string write_archive(const TempDir& dir, const std::string& name,
                          const std::vector<std::pair<std::string, std::string>>& entries) {
    // The file lives in the caller's temporary folder, so that TempDir must outlive each use of
    // the path returned.
    std::string path = dir.str(name);
    auto w = zip::Writer::create(path);
    // The checks here are EXPECTs because the function returns a value, which rules out ASSERT.
    EXPECT_TRUE(w.ok()) << w.error();
    // Entries are added in the order given, so a test decides what comes before description.xml.
    for (const auto& [entry, content] : entries) EXPECT_TRUE(w->add(entry, bytes(content), std::time(nullptr)).ok());
    // This has to follow the last add and come before the path is handed to a reader.
    EXPECT_TRUE(w->finish().ok());
    return path;
}

// The CRC-32 that ZIP uses, bit by bit with the reflected polynomial. It is worked out here so
// that stored_archive can be given a right or a deliberately wrong value.
std::uint32_t crc32_of(std::string_view data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    // Unsigned, because a plain char above 0x7F could be negative and would spread its sign over
    // the upper bits of crc.
    for (unsigned char c : data) {
        crc ^= c;
        // The subtraction turns the low bit into a mask: 0 stays 0, and 1 becomes all ones, so the
        // polynomial is applied only when the bit shifted out was set. For crc = 1 the result is
        // 0xEDB88320.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// One stored entry with the header fields given: to make archives that the
// writer would never make (a wrong CRC, an unknown method, encryption).
std::string stored_archive(const std::string& name, const std::string& data, std::uint16_t method, std::uint16_t flags,
                           std::uint32_t crc) {
    std::string out;
    // ZIP fields are little-endian, so the low byte goes first: 0x21 is written as 21 00.
    auto u16 = [&](std::uint32_t v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    // The data is stored as it is whatever method is claimed, so this one size serves as both the
    // compressed and the uncompressed size.
    auto size = static_cast<std::uint32_t>(data.size());
    auto name_len = static_cast<std::uint32_t>(name.size());
    // The local file header. The comma operator runs the calls from left to right, so their order
    // is the byte order in the file.
    u32(0x04034b50), u16(20), u16(flags), u16(method), u16(0), u16(0x21), u32(crc), u32(size), u32(size);
    u16(name_len), u16(0);
    out += name + data;
    // Taken once the header, name and data are written, because the end record must point here.
    // For description.xml with kMinimal it is 30 + 15 + 57 = 102.
    auto cd_offset = static_cast<std::uint32_t>(out.size());
    // The central directory entry repeats flags, method, CRC and sizes, so both places agree on
    // the values under test. Its last field is the offset of the local header, 0 because that
    // header opens the file.
    u32(0x02014b50), u16(20), u16(20), u16(flags), u16(method), u16(0), u16(0x21), u32(crc), u32(size), u32(size);
    u16(name_len), u16(0), u16(0), u16(0), u16(0), u32(0), u32(0);
    out += name;
    // Measured before the end record is appended, which must not count towards it: 46 bytes plus
    // the name.
    auto cd_size = static_cast<std::uint32_t>(out.size()) - cd_offset;
    // The end record: one entry on this disk, one in total, then the size and start of the
    // directory and an empty archive comment.
    u32(0x06054b50), u16(0), u16(0), u16(1), u16(1), u32(cd_size), u32(cd_offset), u16(0);
    return out;
}

// It must stay plain ASCII, because the UTF-16 case widens it by putting a zero byte after each
// character.
const std::string kMinimal = "<GDTF DataVersion=\"1.1\"><FixtureType Name=\"Mini\"/></GDTF>";

TEST(ParseCommand, FailureOfEachStep) {
    TempDir dir;
    Harness h;
    // The little-endian byte order mark. Neither byte can occur in valid UTF-8, so decoding has to
    // fail.
    std::string utf16 = "\xFF\xFE";
    for (char c : kMinimal) utf16 += std::string{c, '\0'};

    std::vector<std::pair<std::string, std::string>> cases;  // path, expected error
    // An expected text that ends in a colon and a space is matched as a prefix by the loop below;
    // every other one must match in full.
    cases.emplace_back(dir.str("missing.gdtf"), "Failed to open GDTF file: No such file or directory (os error 2)");
    write_file(dir.path() / "text.gdtf", "this is not an archive");
    cases.emplace_back(dir.str("text.gdtf"), "Failed to read GDTF archive: ");
    cases.emplace_back(write_archive(dir, "none.gdtf", {{"models/a.glb", "x"}}),
                       "description.xml not found in GDTF file");
    // Only an entry at the root of the archive counts, and the next case shows that its name is
    // compared with case.
    cases.emplace_back(write_archive(dir, "nested.gdtf", {{"sub/description.xml", kMinimal}}),
                       "description.xml not found in GDTF file");
    cases.emplace_back(write_archive(dir, "case.gdtf", {{"Description.xml", kMinimal}}),
                       "description.xml not found in GDTF file");
    // The CRC is right, so the method is the only thing wrong. An entry that cannot be opened is
    // reported like one that is absent.
    write_file(dir.path() / "method.gdtf", stored_archive("description.xml", kMinimal, 99, 0, crc32_of(kMinimal)));
    cases.emplace_back(dir.str("method.gdtf"), "description.xml not found in GDTF file");
    // Bit 0 of the flags marks an entry as encrypted. The data itself is left plain.
    write_file(dir.path() / "encrypted.gdtf", stored_archive("description.xml", kMinimal, 0, 1, crc32_of(kMinimal)));
    cases.emplace_back(dir.str("encrypted.gdtf"), "description.xml not found in GDTF file");
    // One flipped bit in the CRC. This entry is found, so the failure belongs to the reading step
    // and has a different text.
    write_file(dir.path() / "crc.gdtf", stored_archive("description.xml", kMinimal, 0, 0, crc32_of(kMinimal) ^ 1));
    cases.emplace_back(dir.str("crc.gdtf"), "Failed to read description.xml: Invalid checksum");
    cases.emplace_back(write_archive(dir, "utf16.gdtf", {{"description.xml", utf16}}),
                       "Failed to read description.xml: stream did not contain valid UTF-8");
    // An empty entry passes the archive and UTF-8 steps and fails only in the XML parser.
    cases.emplace_back(write_archive(dir, "empty.gdtf", {{"description.xml", ""}}),
                       "Failed to parse GDTF XML: Unexpected `Event::Eof`");
    cases.emplace_back(
        write_archive(dir, "two.gdtf", {{"description.xml", "<GDTF><FixtureType/><FixtureType/></GDTF>"}}),
        "Failed to parse GDTF XML: duplicate field `FixtureType`");

    for (const auto& [path, error] : cases) {
        auto out = h.call("parse_gdtf_file", {{"path", path}});
        ASSERT_FALSE(out.ok) << path << ": " << out.json;
        // For a prefix the answer must also be longer than the prefix, so a message without its
        // detail fails.
        if (error.ends_with(": "))
            EXPECT_TRUE(out.error().starts_with(error) && out.error().size() > error.size()) << out.error();
        else
            EXPECT_EQ(out.error(), error) << path;
    }
}

TEST(ParseCommand, ResultRecord) {
    TempDir dir;
    Harness h;
    // A byte order mark and a 1.1 data version.
    auto path = write_archive(dir, "ok.gdtf", {{"models/x.glb", "x"}, {"description.xml", "\xEF\xBB\xBF" + kMinimal}});
    auto out = h.call("parse_gdtf_file", {{"path", path}});
    ASSERT_TRUE(out.ok) << out.json;
    // The ordered variant keeps the keys as they stand in the text. Plain nlohmann::json sorts
    // them, and the order could not be checked.
    auto record = nlohmann::ordered_json::parse(out.json);
    std::vector<std::string> keys;
    for (auto it = record.begin(); it != record.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"success", "data", "error"}));
    EXPECT_EQ(record["success"], true);
    EXPECT_TRUE(record["error"].is_null());
    // The data field is a string that itself holds JSON, hence the second parse.
    auto summary = nlohmann::json::parse(record["data"].get<std::string>());
    // kMinimal declares 1.1, yet the summary reports 1.2.
    EXPECT_EQ(summary["dataVersion"], "1.2");
    EXPECT_EQ(summary["fixtureType"]["name"], "Mini");

    // The name of the root element is not checked: a Fixture root reads like a GDTF one.
    auto other_root =
        write_archive(dir, "root.gdtf", {{"description.xml", "<Fixture><FixtureType Name=\"R\"/></Fixture>"}});
    auto root_out = h.call("parse_gdtf_file", {{"path", other_root}});
    ASSERT_TRUE(root_out.ok);
    EXPECT_EQ(nlohmann::json::parse(root_out.value()["data"].get<std::string>())["fixtureType"]["name"], "R");

    auto missing = h.call("parse_gdtf_file", nlohmann::json::object());
    EXPECT_EQ(missing.error(),
              "invalid args `path` for command `parse_gdtf_file`: command parse_gdtf_file missing required key path");
    auto typed = h.call("parse_gdtf_file", {{"path", 3}});
    EXPECT_EQ(typed.error(),
              "invalid args `path` for command `parse_gdtf_file`: invalid type: integer `3`, expected a string");
}

// A GDTF 1.2 laser fixture and an LED bar with pixels under its beam, as
// small archives: every geometry kind reads, and the summary holds them, with
// the pixels counted in the DMX mode.
TEST(ParseCommand, Gdtf12KindsAndGeometriesUnderABeam) {
    TempDir dir;
    Harness h;
    const std::string laser = R"(<?xml version="1.0" encoding="UTF-8"?>
<GDTF DataVersion="1.2"><FixtureType Name="Laser show" FixtureTypeID="8F54E11C-4C91-11EC-81D3-0242AC130003">
  <Models><Model Name="Body" File="body"/></Models>
  <Geometries>
    <Geometry Name="Body" Model="Body">
      <Laser Name="Laser" ColorType="RGB" Color="0" OutputStrength="1" BeamDiameter="0.005" ScanAnglePan="60"
             Position="{1,0,0,0}{0,1,0,0}{0,0,1,-0.1}{0,0,0,1}"><Protocol Name="ILDA"/>
        <Beam Name="Output" BeamType="None"/></Laser>
      <Inventory Name="Safety cover" Geometry="Body" Count="1"/>
      <Structure Name="Frame" Geometry="Body" LinkedGeometry="Body" StructureType="Detail"
                 CrossSectionType="Tube"/>
    </Geometry>
  </Geometries>
  <DMXModes><DMXMode Name="Default" Geometry="Body"><DMXChannels>
    <DMXChannel DMXBreak="1" Offset="1" Geometry="Laser"/></DMXChannels></DMXMode></DMXModes>
</FixtureType></GDTF>)";
    const std::string bar = R"(<?xml version="1.0" encoding="UTF-8"?>
<GDTF DataVersion="1.2"><FixtureType Name="Pixel bar">
  <Geometries>
    <Geometry Name="Pixel" Model="Cell"/>
    <Geometry Name="Bar" Model="Bar">
      <Beam Name="Beam" BeamType="Wash">
        <GeometryReference Name="Pixel 1" Geometry="Pixel"><Break DMXBreak="1" DMXOffset="1"/></GeometryReference>
        <GeometryReference Name="Pixel 2" Geometry="Pixel"><Break DMXBreak="1" DMXOffset="4"/></GeometryReference>
        <Beam Name="Segment" Model="Cell"/>
      </Beam>
    </Geometry>
  </Geometries>
  <DMXModes><DMXMode Name="Pixels" Geometry="Bar"><DMXChannels>
    <DMXChannel DMXBreak="1" Offset="1" Geometry="Pixel"/><DMXChannel DMXBreak="1" Offset="2" Geometry="Pixel"/>
    <DMXChannel DMXBreak="1" Offset="3" Geometry="Pixel"/></DMXChannels></DMXMode></DMXModes>
</FixtureType></GDTF>)";
    // On failure it answers a null value after a non-fatal check, since a lambda that returns a
    // value cannot use ASSERT.
    auto summary_of = [&](const std::string& name, const std::string& description) {
        auto out = h.call("parse_gdtf_file", {{"path", write_archive(dir, name, {{"description.xml", description}})}});
        EXPECT_TRUE(out.ok) << name << ": " << out.json;
        return out.ok ? nlohmann::json::parse(out.value()["data"].get<std::string>())["fixtureType"] : nlohmann::json();
    };

    auto l = summary_of("laser.gdtf", laser);
    const auto& body = l["geometries"]["geometries"][0];
    // Body has three children in the XML, but only the laser is in this list.
    ASSERT_EQ(body["geometries"].size(), 1u);
    EXPECT_EQ(body["geometries"][0]["type"], "Laser");
    EXPECT_EQ(body["geometries"][0]["position"], "{1,0,0,0}{0,1,0,0}{0,0,1,-0.1}{0,0,0,1}");
    EXPECT_EQ(body["geometries"][0]["beams"][0]["name"], "Output");
    EXPECT_EQ(l["dmxModes"]["dmxModes"][0]["channelCount"], 1);

    auto b = summary_of("bar.gdtf", bar);
    // Index 1, because the Pixel geometry stands before Bar in the description.
    const auto& beam = b["geometries"]["geometries"][1]["beams"][0];
    // Stops the test here if the list is short, as the next line reads its second element.
    ASSERT_EQ(beam["geometryReferences"].size(), 2u);
    EXPECT_EQ(beam["geometryReferences"][1]["name"], "Pixel 2");
    EXPECT_EQ(beam["beams"][0]["name"], "Segment");
    // The second reference starts at 4 and the last channel is 3, so 4 + 3 - 1 = 6.
    EXPECT_EQ(b["dmxModes"]["dmxModes"][0]["channelCount"], 6);  // two pixels of three channels
}

}  // namespace
