/*
 * Finds a name in a fixed table and returns the address of its static entry, so one name gives the
 * same pointer for the whole run and no two names share one.
 */
#include "opaque_services.h"

#include <cstring>

namespace {

struct OpaqueObject {
    const char *name;
};

OpaqueObject g_objects[] = {
    {"EngineTraceServer003"},   {"VEngineRandom001"}, {"VModelInfoServer001"},
    {"SpatialPartition001"},    {"VoiceServer001"},   {"VEngineCache001"},
    {"StaticPropMgrServer002"}, {"VSoundEmitter002"}, {"VEngineServerStringTable001"},
};

} // namespace

void *OpaqueService(const char *name) {
    if (!name)
        return nullptr;
    for (OpaqueObject &object : g_objects) {
        if (strcmp(object.name, name) == 0)
            return &object;
    }
    return nullptr;
}
