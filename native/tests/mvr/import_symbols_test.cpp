#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvr/symbols.hpp"

using namespace quarvine::mvr;
using quarvine::mvr::importer::MvrImportObject;

namespace {

std::string aux(const std::string& symdefs) {
    return "<GeneralSceneDescription><Scene><AUXData>" + symdefs + "</AUXData></Scene></GeneralSceneDescription>";
}

// "file@matrix" per flattened part, for comparing whole lists.
std::vector<std::string> flat(const FlattenedSymdefs& defs, const std::string& uuid) {
    std::vector<std::string> out;
    auto it = defs.geometry.find(uuid);
    if (it == defs.geometry.end()) return out;
    for (const auto& g : it->second.items) out.push_back(defs.file_name(g) + "@" + format_matrix_text(g.matrix));
    return out;
}

const std::string kId = "{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}";

TEST(Symdefs, NestedDefinitionsFlattenWithComposedMatrices) {
    auto defs = flatten_symdefs(collect_symdefs(aux(R"(
        <Symdef uuid="S1" name="Truss"><ChildList>
          <Geometry3D fileName="a.3ds"><Matrix>{1,0,0}{0,1,0}{0,0,1}{10,0,0}</Matrix></Geometry3D>
          <Symbol symdef="S2"><Matrix>{0,1,0}{-1,0,0}{0,0,1}{0,0,100}</Matrix></Symbol>
        </ChildList></Symdef>
        <Symdef uuid="S2"><ChildList>
          <Geometry3D fileName="b.3ds"/>
          <Geometry3D fileName="c.3ds"><Matrix>{1,0,0}{0,1,0}{0,0,1}{5,0,0}</Matrix></Geometry3D>
        </ChildList></Symdef>
        <Symdef uuid="S1" name="Duplicate"><ChildList><Geometry3D fileName="x.3ds"/></ChildList></Symdef>
        <Symdef uuid="EMPTY" name="Hoist"><ChildList/></Symdef>
        <Symdef name="no uuid"><ChildList><Geometry3D fileName="y.3ds"/></ChildList></Symdef>)")));
    EXPECT_EQ(flat(defs, "S1"), (std::vector<std::string>{"a.3ds@{1,0,0,0}{0,1,0,0}{0,0,1,0}{10,0,0,1}",
                                                          "b.3ds@{0,1,0,0}{-1,0,0,0}{0,0,1,0}{0,0,100,1}",
                                                          "c.3ds@{0,1,0,0}{-1,0,0,0}{0,0,1,0}{0,5,100,1}"}));
    EXPECT_EQ(flat(defs, "S2"),
              (std::vector<std::string>{"b.3ds@" + kId, "c.3ds@{1,0,0,0}{0,1,0,0}{0,0,1,0}{5,0,0,1}"}));
    // The first of two definitions with one uuid counts; one without parts is
    // not expandable; the unnamed one without uuid is not collected.
    EXPECT_EQ(defs.names.at("S1"), "Truss");
    EXPECT_FALSE(defs.geometry.count("EMPTY"));
    EXPECT_EQ(defs.geometry.size(), 2u);
}

TEST(Symdefs, CyclesAreCutAndEachSideKeepsItsOwnGeometry) {
    auto defs = flatten_symdefs(collect_symdefs(aux(R"(
        <Symdef uuid="A"><ChildList><Geometry3D fileName="a.3ds"/><Symbol symdef="B"/></ChildList></Symdef>
        <Symdef uuid="B"><ChildList><Geometry3D fileName="b.3ds"/><Symbol symdef="A"/><Symbol symdef="B"/></ChildList></Symdef>)")));
    auto a = flat(defs, "A"), b = flat(defs, "B");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(a.front(), "a.3ds@" + kId);
    EXPECT_EQ(b.front(), "b.3ds@" + kId);
    EXPECT_LE(std::count(a.begin(), a.end(), "b.3ds@" + kId), 1);
    EXPECT_LE(std::count(b.begin(), b.end(), "a.3ds@" + kId), 1);
}

TEST(Symdefs, LongChainsEndWithoutRecursion) {
    // 100,000 links: deeper than a call stack would go.
    const int n = 100000;
    SymdefTable table;
    for (int i = 0; i < n; ++i) {
        auto& parts = table.parts["D" + std::to_string(i)];
        parts.push_back({SymdefPart::Kind::geometry, "g.3ds", Mat4{}});
        if (i + 1 < n) parts.push_back({SymdefPart::Kind::symbol, "D" + std::to_string(i + 1), Mat4{}});
    }
    auto defs = flatten_symdefs(table);
    // Each link would keep up to 10,000 parts; all of them together stop at
    // the document's bound, and the lists cut short say so.
    EXPECT_TRUE(defs.geometry.at("D0").truncated);
    std::size_t total = 0;
    for (const auto& [uuid, list] : defs.geometry) {
        total += list.items.size();
        EXPECT_LE(list.items.size(), kMaxSymbolParts);
    }
    EXPECT_EQ(total, kMaxFlattenedParts);
    EXPECT_EQ(defs.geometry.at("D99999").items.size(), 1u);
}

TEST(Symdefs, FanOutStopsAtTheCap) {
    // Each level holds ten symbols of the next: 10^8 parts unbounded.
    std::string xml;
    for (int level = 0; level < 8; ++level) {
        xml += "<Symdef uuid=\"L" + std::to_string(level) + "\"><ChildList>";
        for (int k = 0; k < 10; ++k) xml += "<Symbol symdef=\"L" + std::to_string(level + 1) + "\"/>";
        xml += "</ChildList></Symdef>";
    }
    xml += R"(<Symdef uuid="L8"><ChildList><Geometry3D fileName="leaf.3ds"/></ChildList></Symdef>)";
    auto defs = flatten_symdefs(collect_symdefs(aux(xml)));
    EXPECT_EQ(defs.geometry.at("L0").items.size(), kMaxSymbolParts);
    EXPECT_EQ(defs.geometry.at("L5").items.size(), 1000u);
}

MvrImportObject object(const std::string& id) {
    MvrImportObject o;
    o.id = id;
    return o;
}

TEST(Symdefs, ExpansionKeysSourcesAndTheCap) {
    auto defs = flatten_symdefs(collect_symdefs(aux(R"(
        <Symdef uuid="S1" name="Bar"><ChildList><Geometry3D fileName="a.3ds"/><Geometry3D fileName="b.3ds"/></ChildList></Symdef>)")));
    std::vector<std::string> warnings;
    auto f1 = object("F1");
    auto added =
        expand_symbol_instance(defs, "S1", "{1,0,0}{0,1,0}{0,0,1}{0,0,7}", std::string("I1"), 2, &f1, warnings);
    EXPECT_EQ(added, (std::vector<std::string>{"a.3ds", "b.3ds"}));
    ASSERT_EQ(f1.geometries.size(), 2u);
    EXPECT_EQ(f1.geometries[1].instance_key, "F1/symbol/2/S1/1");
    EXPECT_EQ(f1.geometries[1].matrix, "{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,7,1}");
    EXPECT_EQ(f1.geometries[1].source_symbol_uuid, "I1");
    EXPECT_EQ(f1.geometries[1].source_symdef_uuid, "S1");
    EXPECT_EQ(f1.geometry_source_name, "Bar");
    // No instance uuid, an unknown reference, no target.
    expand_symbol_instance(defs, "S1", kId, std::nullopt, 3, &f1, warnings);
    EXPECT_FALSE(f1.geometries[2].source_symbol_uuid);
    EXPECT_TRUE(expand_symbol_instance(defs, "S9", kId, std::nullopt, 4, &f1, warnings).empty());
    EXPECT_TRUE(expand_symbol_instance(defs, "S1", kId, std::nullopt, 0, nullptr, warnings).empty());
    EXPECT_EQ(f1.geometries.size(), 4u);
    EXPECT_TRUE(warnings.empty());
}

TEST(Symdefs, ObjectsReceiveAtMostTenThousandPartsAndOneWarning) {
    SymdefTable table;
    auto& parts = table.parts["BIG"];
    for (int i = 0; i < 6000; ++i) parts.push_back({SymdefPart::Kind::geometry, "p.3ds", Mat4{}});
    auto defs = flatten_symdefs(table);
    std::vector<std::string> warnings;
    auto obj = object("OBJ");
    obj.geometries.resize(5);  // direct model references count too
    expand_symbol_instance(defs, "BIG", kId, std::nullopt, 0, &obj, warnings);
    expand_symbol_instance(defs, "BIG", kId, std::nullopt, 1, &obj, warnings);
    expand_symbol_instance(defs, "BIG", kId, std::nullopt, 2, &obj, warnings);
    EXPECT_EQ(obj.geometries.size(), kMaxSymbolParts);
    EXPECT_EQ(warnings, std::vector<std::string>{"Object 'OBJ': Symbol geometry expansion capped at 10000 instances "
                                                 "\u2014 remaining parts dropped (file likely malformed)"});
}

TEST(Symdefs, AllObjectsTogetherStopAtTheImportsBudget) {
    SymdefTable table;
    for (int i = 0; i < 4; ++i) table.parts["S"].push_back({SymdefPart::Kind::geometry, "p.3ds", Mat4{}});
    auto defs = flatten_symdefs(table);
    std::vector<std::string> warnings;
    ExpansionBudget budget{10};
    std::vector<MvrImportObject> objects{object("A"), object("B"), object("C"), object("D")};
    for (auto& o : objects) expand_symbol_instance(defs, "S", kId, std::nullopt, 0, &o, warnings, &budget);
    EXPECT_EQ(objects[0].geometries.size() + objects[1].geometries.size(), 8u);
    EXPECT_EQ(objects[2].geometries.size(), 2u);
    EXPECT_TRUE(objects[3].geometries.empty());
    EXPECT_EQ(warnings, std::vector<std::string>{symbol_budget_warning()});
}

TEST(Symdefs, ListsStoppedAtABoundWarnWhenExpanded) {
    SymdefTable table;
    auto& parts = table.parts["T"];
    for (int i = 0; i < 30; ++i) parts.push_back({SymdefPart::Kind::geometry, "p.3ds", Mat4{}});
    auto defs = flatten_symdefs(table, 20);
    std::vector<std::string> warnings;
    auto obj = object("O");
    expand_symbol_instance(defs, "T", kId, std::nullopt, 0, &obj, warnings);
    EXPECT_EQ(obj.geometries.size(), 20u);
    EXPECT_EQ(warnings.size(), 1u);
}

}  // namespace
