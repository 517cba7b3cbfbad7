#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvr/symbols.hpp"

using namespace quarvine::mvr;

namespace {

std::string aux(const std::string& symdefs) {
    return "<GeneralSceneDescription><Scene><AUXData>" + symdefs + "</AUXData></Scene></GeneralSceneDescription>";
}

// "g:file" or "s:symdef" per part, for comparing whole lists.
std::vector<std::string> parts(const SymdefTable& table, const std::string& uuid) {
    std::vector<std::string> out;
    auto it = table.parts.find(uuid);
    if (it == table.parts.end()) return out;
    for (const auto& p : it->second) out.push_back((p.kind == SymdefPart::Kind::geometry ? "g:" : "s:") + p.reference);
    return out;
}

TEST(Symdefs, EachDefinitionKeepsItsNameAndTheReferencesItHolds) {
    auto table = collect_symdefs(aux(R"(
        <Symdef uuid="S1" name="Truss"><ChildList>
          <Geometry3D fileName="a.3ds"><Matrix>{1,0,0}{0,1,0}{0,0,1}{10,0,0}</Matrix></Geometry3D>
          <Symbol symdef="S2"><Matrix>{0,1,0}{-1,0,0}{0,0,1}{0,0,100}</Matrix></Symbol>
        </ChildList></Symdef>
        <Symdef uuid="S2"><ChildList>
          <Geometry3D fileName="b.3ds"/>
          <Symbol symdef="S1"/>
        </ChildList></Symdef>
        <Symdef uuid="S1" name="Duplicate"><ChildList><Geometry3D fileName="x.3ds"/></ChildList></Symdef>
        <Symdef uuid="EMPTY" name="Hoist"><ChildList/></Symdef>
        <Symdef name="no uuid"><ChildList><Geometry3D fileName="y.3ds"/></ChildList></Symdef>)"));
    EXPECT_EQ(parts(table, "S1"), (std::vector<std::string>{"g:a.3ds", "s:S2"}));
    // A cycle is only a reference here: nothing is expanded.
    EXPECT_EQ(parts(table, "S2"), (std::vector<std::string>{"g:b.3ds", "s:S1"}));
    // The first of two definitions with one uuid counts; one without parts has
    // no entry; the one without uuid is not collected.
    EXPECT_EQ(table.names.at("S1"), "Truss");
    EXPECT_EQ(table.names.at("EMPTY"), "Hoist");
    EXPECT_EQ(table.parts.size(), 2u);
    EXPECT_EQ(table.names.size(), 2u);
}

TEST(Symdefs, ADeepFanCostsItsOwnElementsOnly) {
    // Each level holds ten symbols of the next: 10^8 parts once expanded, 81 records as written.
    std::string xml;
    for (int level = 0; level < 8; ++level) {
        xml += "<Symdef uuid=\"L" + std::to_string(level) + "\"><ChildList>";
        for (int k = 0; k < 10; ++k) xml += "<Symbol symdef=\"L" + std::to_string(level + 1) + "\"/>";
        xml += "</ChildList></Symdef>";
    }
    xml += R"(<Symdef uuid="L8"><ChildList><Geometry3D fileName="leaf.3ds"/></ChildList></Symdef>)";
    auto table = collect_symdefs(aux(xml));
    std::size_t total = 0;
    for (const auto& [uuid, list] : table.parts) total += list.size();
    EXPECT_EQ(total, 81u);
}

}  // namespace
