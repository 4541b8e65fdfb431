// A module that calls into each of the SDK's libraries, the way the plug-in will: tier0 and vstdlib
// from the server's bin/, tier1 and mathlib inside the module. Loading it proves the link resolves.
#include <mathlib.h>
#include <tier0/dbg.h>
#include <tier0/memalloc.h>
#include <tier1/strtools.h>
#include <vstdlib/random.h>

// 0 when every library answered as it should, else the number of the one that did not.
extern "C" __attribute__((visibility("default"))) int havlok_platform_smoke() {
    char text[16];
    if (V_snprintf(text, sizeof text, "%d-%s", 42, "ok") != 5 || V_strcmp(text, "42-ok") != 0)
        return 1; // tier1
    QAngle angles(0.0f, 90.0f, 0.0f);
    Vector forward;
    AngleVectors(angles, &forward);
    if (forward.y < 0.999f || forward.x > 0.001f || forward.x < -0.001f)
        return 2; // mathlib
    void *block = g_pMemAlloc->Alloc(64);
    if (block == NULL)
        return 3; // tier0
    g_pMemAlloc->Free(block);
    RandomSeed(7);
    int first = RandomInt(0, 1000000);
    RandomSeed(7);
    if (RandomInt(0, 1000000) != first)
        return 4; // vstdlib
    Msg("platform libraries linked\n");
    return 0;
}
