/*
 * Describes three entity classes in static tables that give each property's name, type and offset,
 * the offsets coming from EntityLayout. Tables nest from derived to base through "baseclass",
 * while the classes are chained the other way, from CBaseEntity to CCSPlayer.
 */
#include "server_classes.h"

#include "entity_layout.h"

namespace {

using namespace EntityLayout;

SendProp g_BaseEntityProps[] = {
    {DPT_Int, "m_nRenderMode", kRenderMode, nullptr}, {DPT_Int, "m_clrRender", kRenderColor, nullptr},
    {DPT_Int, "m_nRenderFX", kRenderFX, nullptr},     {DPT_Int, "m_MoveType", kMoveType, nullptr},
    {DPT_Vector, "m_vecOrigin", kOrigin, nullptr},
};
// The count is computed from the array, so a property added above is included without a change
// here.
SendTable g_BaseEntityTable = {g_BaseEntityProps, sizeof g_BaseEntityProps / sizeof g_BaseEntityProps[0],
                               "DT_BaseEntity"};

// A "baseclass" property sits at offset 0: the base part starts where the object starts.
SendProp g_BasePlayerProps[] = {
    {DPT_DataTable, "baseclass", 0, &g_BaseEntityTable}, {DPT_Int, "m_iHealth", kHealth, nullptr},
    {DPT_Int, "m_lifeState", kLifeState, nullptr},       {DPT_Int, "m_fFlags", kFlags, nullptr},
    {DPT_Vector, "m_vecVelocity", kVelocity, nullptr},
};
SendTable g_BasePlayerTable = {g_BasePlayerProps, sizeof g_BasePlayerProps / sizeof g_BasePlayerProps[0],
                               "DT_BasePlayer"};

// m_iHealth is not listed here: a search finds it one level down through "baseclass", at 0 +
// kHealth.
SendProp g_CSPlayerProps[] = {
    {DPT_DataTable, "baseclass", 0, &g_BasePlayerTable},
    {DPT_Int, "m_ArmorValue", kArmor, nullptr},
    {DPT_Float, "m_flSpeedFactor", kSpeedFactor, nullptr},
};
SendTable g_CSPlayerTable = {g_CSPlayerProps, sizeof g_CSPlayerProps / sizeof g_CSPlayerProps[0],
                             "DT_CSPlayer"};

// Defined from the end of the chain backwards, because each class takes the address of the next.
// The last number runs 0, 1, 2 in list order.
ServerClass g_CSPlayerClass = {"CCSPlayer", &g_CSPlayerTable, nullptr, 2};
ServerClass g_BasePlayerClass = {"CBasePlayer", &g_BasePlayerTable, &g_CSPlayerClass, 1};
ServerClass g_BaseEntityClass = {"CBaseEntity", &g_BaseEntityTable, &g_BasePlayerClass, 0};

} // namespace

namespace ServerClasses {

// The head of the chain, which is also the base entity's class; a class put in front would change
// this function but not BaseEntity.
ServerClass *List() { return &g_BaseEntityClass; }

ServerClass *BaseEntity() { return &g_BaseEntityClass; }

ServerClass *CSPlayer() { return &g_CSPlayerClass; }

} // namespace ServerClasses
