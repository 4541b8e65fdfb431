/*
 * Describes the networked properties of entities and players as static tables of names and byte
 * offsets, and links the server classes that own them into one list. Each derived table nests its
 * base table as "baseclass", so a lookup adds up offsets on the way down: m_iHealth from CCSPlayer
 * is 0 for DT_BasePlayer plus 244.
 */
#include "server_classes.h"

#include "entity_layout.h"
#include "send_tables.h"

namespace {

using namespace EntityLayout;

SendProp g_BaseEntityProps[] = {
    MakeSendProp(DPT_Int, "m_nRenderMode", kRenderMode), MakeSendProp(DPT_Int, "m_clrRender", kRenderColor),
    MakeSendProp(DPT_Int, "m_nRenderFX", kRenderFX),     MakeSendProp(DPT_Int, "m_MoveType", kMoveType),
    MakeSendProp(DPT_Vector, "m_vecOrigin", kOrigin),
};
SendTable g_BaseEntityTable = MakeSendTable(g_BaseEntityProps, "DT_BaseEntity");

// A "baseclass" property sits at offset 0: the base part starts where the object starts.
SendProp g_BasePlayerProps[] = {
    MakeSendProp(DPT_DataTable, "baseclass", 0, &g_BaseEntityTable),
    MakeSendProp(DPT_Int, "m_iHealth", kHealth),
    MakeSendProp(DPT_Int, "m_lifeState", kLifeState),
    MakeSendProp(DPT_Int, "m_fFlags", kFlags),
    MakeSendProp(DPT_Vector, "m_vecVelocity", kVelocity),
};
SendTable g_BasePlayerTable = MakeSendTable(g_BasePlayerProps, "DT_BasePlayer");

SendProp g_CSPlayerProps[] = {
    MakeSendProp(DPT_DataTable, "baseclass", 0, &g_BasePlayerTable),
    MakeSendProp(DPT_Int, "m_ArmorValue", kArmor),
    MakeSendProp(DPT_Float, "m_flSpeedFactor", kSpeedFactor),
};
SendTable g_CSPlayerTable = MakeSendTable(g_CSPlayerProps, "DT_CSPlayer");

// Defined from last to first, because each class takes the address of the one after it. Walking
// from List() gives CBaseEntity, CBasePlayer, CCSPlayer, numbered 0, 1, 2 in that order.
ServerClass g_CSPlayerClass = MakeServerClass("CCSPlayer", &g_CSPlayerTable, nullptr, 2);
ServerClass g_BasePlayerClass = MakeServerClass("CBasePlayer", &g_BasePlayerTable, &g_CSPlayerClass, 1);
ServerClass g_BaseEntityClass = MakeServerClass("CBaseEntity", &g_BaseEntityTable, &g_BasePlayerClass, 0);

} // namespace

namespace ServerClasses {

ServerClass *List() { return &g_BaseEntityClass; }

ServerClass *BaseEntity() { return &g_BaseEntityClass; }

ServerClass *CSPlayer() { return &g_CSPlayerClass; }

} // namespace ServerClasses
