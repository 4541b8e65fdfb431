// Finding networked properties by path in the game's send tables, and their dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../../sim/common/send_tables.h"
#include "fixture_engine.h"
#include "havlok_hacks.h"

namespace {

// CCSPlayer derives from CBasePlayer, which derives from CBaseEntity; each class's table holds its
// base class's table as "baseclass". A stray class with the same name as a later one comes first.
SendProp entity_props[] = {MakeSendProp(DPT_Int, "m_nRenderMode", 96),
                           MakeSendProp(DPT_Int, "m_clrRender", 100)};
// The tables are built from the base class up, because each derived property array stores the
// address of the table beneath it.
SendTable entity_table = MakeSendTable(entity_props, "DT_BaseEntity");
// The nested table sits at offset 0, so a member reached through "baseclass" keeps its own number:
// 0 + 0 + 96 for m_nRenderMode seen from CCSPlayer.
SendProp player_props[] = {MakeSendProp(DPT_DataTable, "baseclass", 0, &entity_table),
                           MakeSendProp(DPT_Int, "m_iHealth", 244), MakeSendProp(DPT_Int, "m_fFlags", 240)};
SendTable player_table = MakeSendTable(player_props, "DT_BasePlayer");
// m_iHealth is absent here on purpose of the lookups below: from this class it can be reached only
// by naming "baseclass" in the path.
SendProp cs_props[] = {MakeSendProp(DPT_DataTable, "baseclass", 0, &player_table),
                       MakeSendProp(DPT_Int, "m_ArmorValue", 720)};
SendTable cs_table = MakeSendTable(cs_props, "DT_CSPlayer");
// It has no m_iHealth, so a search that gave up at the first class called CBasePlayer would answer
// -1 instead of 244.
SendProp stray_props[] = {MakeSendProp(DPT_Int, "m_iOther", 8)};
SendTable stray_table = MakeSendTable(stray_props, "DT_Stray");

// The third argument links to the next class, so the list is defined from its tail. Walked from
// entity_class it runs CBaseEntity, the stray CBasePlayer, the real CBasePlayer, CCSPlayer.
ServerClass cs_class = MakeServerClass("CCSPlayer", &cs_table, nullptr, 3);
ServerClass player_class = MakeServerClass("CBasePlayer", &player_table, &cs_class, 2);
ServerClass stray_class = MakeServerClass("CBasePlayer", &stray_table, &player_class, 1);
ServerClass entity_class = MakeServerClass("CBaseEntity", &entity_table, &stray_class, 0);

class NetProps : public fixture::EngineFixture {};

TEST_F(NetProps, PathsResolveThroughTheClassListAndItsBaseClassTables) {
    struct Case {
        const char *path;
        // -1 stands for a path that was not found, since 0 is a possible offset.
        int32_t offset;
    } cases[] = {
        {"CBasePlayer/m_iHealth", 244}, // past the stray class of the same name
        {"CBaseEntity/m_clrRender", 100},
        {"CCSPlayer/m_ArmorValue", 720},
        {"CCSPlayer/baseclass/m_iHealth", 244},
        {"CCSPlayer/baseclass/baseclass/m_nRenderMode", 96},
        {"cbaseplayer/m_ihealth", -1}, // names are compared with case
        {"CBasePlayer", -1},           // a class alone names no property
        {"CBasePlayer/", -1},
        {"CNoSuchClass/m_iHealth", -1},
        {"CCSPlayer/m_iHealth", -1}, // only through its baseclass
        {"CCSPlayer/m_ArmorValue/m_iHealth", -1},
        {"", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CRPG_ExternProps::FindNetProp(&entity_class, c.path), c.offset) << c.path;
    // The message repeats the whole path as it was asked for, not just the last name.
    EXPECT_TRUE(ConsoleHas("HAVLOK Plugin: Found network property: CCSPlayer/baseclass/m_iHealth\n"));
    // An empty class list is an ordinary miss.
    EXPECT_EQ(CRPG_ExternProps::FindNetProp(nullptr, "CBasePlayer/m_iHealth"), -1);
}

TEST_F(NetProps, TheDumpIndentsEachBaseClassTableOneSpaceDeeperBeforeItsMemberLine) {
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    // cs_class is the tail of the list, so the dump holds this one class and its nested tables.
    CRPG_ExternProps::DumpNetProps(file, &cs_class);
    // A stream that was written must be repositioned before it is read, and the dump has to be
    // read from its start.
    rewind(file);
    std::string dump;
    // The character is kept in an int so that EOF stays distinct from every byte value.
    for (int c; (c = fgetc(file)) != EOF;)
        dump += (char)c;
    fclose(file);
    // Depth n is indented by n - 1 spaces. A nested table is printed in full before the
    // "baseclass" line that holds it, so DT_BaseEntity at depth 3 comes out ahead of both
    // "baseclass" lines.
    EXPECT_EQ(dump, "Class Table: CCSPlayer\n"
                    "Sub-Class Table (1 Deep): DT_CSPlayer\n"
                    " Sub-Class Table (2 Deep): DT_BasePlayer\n"
                    "  Sub-Class Table (3 Deep): DT_BaseEntity\n"
                    "  - Member: m_nRenderMode\n"
                    "  - Member: m_clrRender\n"
                    " - Member: baseclass\n"
                    " - Member: m_iHealth\n"
                    " - Member: m_fFlags\n"
                    "- Member: baseclass\n"
                    "- Member: m_ArmorValue\n");
}

} // namespace

namespace {

// Without the game library every wrapper reports its missing address and gives the neutral answer.
TEST_F(NetProps, WrappersWithoutAnAddressWarnAndAnswerNeutrally) {
    // Pointers to the address variables themselves, so that the loop can clear them. A wrapper
    // added here needs its name in the list below too.
    void **addresses[] = {&CBaseAnimating_Ignite_Addr,      &CBaseEntity_Teleport_Addr,
                          &CBaseCombatCharacter_Weapon_GetSlot_Addr, &CBaseCombatCharacter_GiveAmmo_Addr,
                          &CBaseEntity_SetMoveType_Addr,    &CBasePlayer_GiveNamedItem_Addr,
                          &CBaseEntity_CreateNoSpawn_Addr,  &DispatchSpawn_Addr,
                          &CBaseEntity_SetParent_Addr};
    for (void **address : addresses)
        *address = nullptr;
    // A non-null pointer makes sure the neutral answer comes from the missing address and not from
    // a missing entity. It points to a ServerClass, so a wrapper that used it as an entity would
    // go wrong.
    CBaseEntity *entity = reinterpret_cast<CBaseEntity *>(&entity_class); // never reached
    Vector origin;
    QAngle angles;
    // The wrappers that return nothing can be judged only by their warnings, which are checked at
    // the end.
    CBaseAnimating_Ignite(reinterpret_cast<CBaseAnimating *>(entity), 2.0f, false, 0.0f, false);
    CBaseEntity_Teleport(entity, nullptr, nullptr, &origin);
    EXPECT_EQ(CBaseCombatCharacter_Weapon_GetSlot(reinterpret_cast<CBaseCombatCharacter *>(entity), 1), nullptr);
    EXPECT_EQ(CBaseCombatCharacter_GiveAmmo(reinterpret_cast<CBaseCombatCharacter *>(entity), 5, 3, true), 0);
    CBaseEntity_SetMoveType(entity, MOVETYPE_NONE, MOVECOLLIDE_DEFAULT);
    EXPECT_EQ(CBasePlayer_GiveNamedItem(reinterpret_cast<CBasePlayer *>(entity), "weapon_awp", 0), nullptr);
    EXPECT_EQ(CBaseEntity_CreateNoSpawn("env_sprite", origin, angles, nullptr), nullptr);
    // Here the neutral answer is -1, not 0 as for the ammunition given above.
    EXPECT_EQ(DispatchSpawn(entity), -1);
    CBaseEntity_SetParent(entity, nullptr, -1);
    const char *names[] = {"CBaseAnimating_Ignite_Addr",      "CBaseEntity_Teleport_Addr",
                           "CBaseCombatCharacter_Weapon_GetSlot_Addr", "CBaseCombatCharacter_GiveAmmo_Addr",
                           "CBaseEntity_SetMoveType_Addr",    "CBasePlayer_GiveNamedItem_Addr",
                           "CBaseEntity_CreateNoSpawn_Addr",  "DispatchSpawn_Addr",
                           "CBaseEntity_SetParent_Addr"};
    for (const char *name : names) {
        bool warned = false;
        // rfind at position 0 tests how the line begins. What stands between the prefix and "): "
        // is not compared, so the test does not depend on it.
        for (const std::string &line : console())
            warned = warned || (line.rfind("HAVLOK Plugin: Warning (havlok_hacks:", 0) == 0 &&
                                line.find(std::string("): ") + name + " == NULL\n") != std::string::npos);
        EXPECT_TRUE(warned) << name;
    }
}

} // namespace
